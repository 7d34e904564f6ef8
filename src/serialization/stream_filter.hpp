// Following a payload message while its bytes are decompressed.
//
// The filter walks the fields of a message as a decompressor hands out its
// bytes, and keeps of them only what a reader of the message can use:
//   - a field whose number the message does not know is dropped as it
//     streams past (the reader would skip it), at every depth it follows;
//   - a record that holds a message of its own is followed in turn, and its
//     length is rewritten in place, in as many bytes as it had (a padded
//     varint), for the bytes dropped inside it;
//   - of a field that reads its last occurrence only, an occurrence that
//     another one follows right away is dropped, and so is an empty packed
//     record (it adds no value) and an empty record where the first empty
//     one decides (FieldRule::first_empty_only);
//   - a text that can only be one of a few short values and is longer than
//     all of them is replaced, as it streams past, by one that reads alike;
//   - the slot ids of an environment are watched: an id that comes twice is
//     refused at once (no environment can use it), and an empty name that a
//     list already holds is dropped, remembered by its position (see
//     EnvironmentWatch).
// What is kept reads as the whole message reads: the same values, or the
// same failure (dropped fields are whole and well formed). A contradiction
// is the one exception: it ends the decoding at once with the converter's
// error, where the whole message could fail earlier in another way.
//
// The structure is checked as it arrives: each key must be one (a varint
// within 32 bits, a wire type of 0 to 5, a field number other than 0),
// each value must take the form its wire type gives, a record may not be
// longer than what is left of its message when that is known, groups must
// close the way they opened, and a known field comes in its own wire type. A
// break in a message that a reader of its own reads (a nested record) spoils
// that record: the bytes up to the break stay, the rest of the record is
// dropped, and its reader fails on the break as it would have. (A packed
// record whose last value runs past its end is such a break too: its reader
// reads that value on into what follows, so the 16 bytes after it stay.) A
// break in the message itself (or in one read in place inside it) stops the filter:
// every reader of the message refuses it at that place or before, with an
// error for the reader to say (see Input for reading the part that has
// arrived); the rest is kept as it comes.
//
// Lists that are read only as far as other lists of the message go are
// held only as far as those justify, plus a margin (see MessageLists): a
// first pass that left out what the message turns out to use says so
// (shortfalls()), and a second pass with those limits holds exactly that.
//
// A caller may take records out as each one ends (TakenRecords): the left-
// hand sides of a constraint collection, rebuilt one by one, so that a
// payload whose dense expressions run to many times the size of what they
// describe is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/util/function_ref.hpp"
#include "serialization/message_lists.hpp"
#include "serialization/bytes.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/utf8.hpp"

namespace orvane::ser {

struct StreamLayout;

/// What a followed message does with the fields of one number.
enum class FieldRole : std::uint8_t {
    unknown,     ///< no field of the message: dropped as it streams past
    kept,        ///< held as it arrives
    varints,     ///< held; a packed record of varints, which a reader reads against the end of its input
    doubles,     ///< held; a packed record of doubles, likewise
    message,     ///< a record holding a message of its own, followed in turn
    slot_ids,    ///< environment slot ids, packed or single: no id may come twice
    slot_names,  ///< environment names, one record each, parallel to the ids of the same list
    /// a text that reads only as one of a few values of at most `longest`
    /// bytes: a longer one is kept as the empty text (or as one byte that is
    /// no UTF-8 when it was none), which reads alike
    short_text,
};

struct FieldRule {
    FieldRole role = FieldRole::unknown;
    const StreamLayout* inner = nullptr;  ///< message: the layout of the record
    bool in_place = false;                ///< message: read inside its parent's reader
    std::uint8_t list = 0;                ///< slot_ids, slot_names: the list (see EnvironmentWatch)
    std::uint8_t longest = 0;             ///< short_text: its longest value
    /// A field that reads one value, the last: the wire type it reads as,
    /// else -1. An occurrence of that type right before another is dropped.
    std::int8_t single = -1;
    bool text = false;  ///< single: a text, whose occurrence goes only when it is UTF-8 (its reader checks each)
    /// Repeated records of which an empty one decides alone how the field
    /// reads (a constraint name that is refused, a flag row that makes the
    /// flags absent): the empty records after the first go.
    bool first_empty_only = false;
    /// A list whose elements past the count of the shortest of these lists
    /// of its message (bit n: field n) no reader uses; see MessageLists.
    std::uint32_t bounds = 0;
};

/// The fields of one message by number; numbers past the end are unknown.
struct StreamLayout {
    std::span<const FieldRule> fields;

    [[nodiscard]] const FieldRule& rule(std::uint64_t number) const noexcept {
        static constexpr FieldRule unknown{};
        return number < fields.size() ? fields[static_cast<std::size_t>(number)] : unknown;
    }
};

/// The ids and names of one environment message as they stream past.
///
/// Ids: every slot is described once, so an id (of any list: Binary,
/// Spin, Integer, Real, free) that comes again contradicts the message.
/// The ids seen are a bitmap as long as at most 8 bytes per id seen (plus
/// 128 KiB); ids beyond it sit in a set until the bitmap reaches them.
///
/// Names: live names are distinct, so of the empty names of one list only
/// the first can be used; every later one is either past the list's ids
/// (ignored) or a second variable with that name. Those are dropped, and
/// the position of the first one dropped is compared with the number of
/// ids of its list once the message is whole.
class EnvironmentWatch {
public:
    /// The lists: names of lists 0 to 3 pair with their ids; list 4 (free slots) has none.
    static constexpr std::size_t lists = 5;

    /// Takes id `value` (its low 32 bits, as the reader keeps) of `list`:
    /// slot_described_twice when it came before. Amortised O(1).
    [[nodiscard]] std::optional<SerError> id(std::uint8_t list, std::uint64_t value);
    /// Takes the next name of `list`: whether to drop it (an empty name
    /// after the first). O(1).
    [[nodiscard]] bool drop_name(std::uint8_t list, bool empty) noexcept;
    /// The contradiction that the whole message shows: name_given_twice("")
    /// for a dropped empty name among the ids of its list. O(1).
    [[nodiscard]] std::optional<SerError> finish() const;

private:
    [[nodiscard]] bool seen_before(std::uint32_t id);
    void cover(std::uint32_t id);

    std::vector<std::uint64_t> bits_;
    std::unordered_set<std::uint32_t> far_;  ///< ids past the bitmap
    std::uint64_t seen_ = 0;
    std::uint64_t ids_[lists] = {};
    std::uint64_t names_[lists] = {};
    bool empty_kept_[lists] = {};
    std::optional<std::uint64_t> first_dropped_[lists];
};

/// What a caller did with a record it took.
enum class Taken : std::uint8_t {
    held,     ///< holds what it made of it
    counted,  ///< only counted it (it holds no more of such records)
    refused,  ///< cannot go on with it: the filter stops, declined()
};

/// Records that a caller takes out of the followed message as each one ends:
/// the fields `number` of the one message of layout `parent` (the followed
/// message itself, or a record inside it). A taken record is dropped from
/// what is kept, as if it never came; the records held justify as many
/// elements of the lists they bound (see MessageLists).
struct TakenRecords {
    const StreamLayout* parent;
    std::uint32_t number;
    /// Takes the content of a whole record, as kept.
    FunctionRef<Taken(ByteView)> take;
};

class StreamFilter {
public:
    /// A filter of a message of `layout` that takes `length` bytes, or an
    /// unknown number. With `taken`, which must outlive it, it hands those
    /// records out; a spoiled one, or a second message of their parent
    /// layout, declines them instead. With `limits` (the shortfalls() of a
    /// first pass, which must outlive it) it holds those lists exactly as
    /// far as they say.
    StreamFilter(const StreamLayout& layout, std::optional<std::uint64_t> length,
                 const TakenRecords* taken = nullptr, std::span<const ListLimits> limits = {});
    /// A filter that holds every list whole (a second pass after a first
    /// that stopped following, yet left out elements before).
    struct WholeLists {};
    StreamFilter(const StreamLayout& layout, std::optional<std::uint64_t> length, WholeLists);
    ~StreamFilter();
    StreamFilter(const StreamFilter&) = delete;
    StreamFilter& operator=(const StreamFilter&) = delete;

    /// Follows out[from, size), the newest piece of the message (out[0,
    /// from) is what it kept of the pieces before), moving what it keeps
    /// forward over what it drops. Returns how many bytes of `out` to keep.
    /// Once stopped(), a piece is kept whole. O(size of piece).
    [[nodiscard]] std::size_t feed(std::span<std::uint8_t> out, std::size_t from);

    /// Whether the message cannot go on as it stands (and from then on).
    [[nodiscard]] bool refused() const noexcept { return refused_; }
    /// Whether the records to take could not be taken (see TakenRecords).
    [[nodiscard]] bool declined() const noexcept { return declined_; }
    /// Whether the filter has stopped following: refused, contradicted or declined.
    [[nodiscard]] bool stopped() const noexcept { return refused_ || declined_ || contradiction_.has_value(); }
    /// The contradiction found in the values, if any.
    [[nodiscard]] const std::optional<SerError>& contradiction() const noexcept { return contradiction_; }
    /// Once the stream has ended: the contradiction that only the whole
    /// message shows, if any; shortfalls() is whole then. O(open records).
    [[nodiscard]] std::optional<SerError> finish();
    /// The limits of the messages whose bounded lists left out elements
    /// that their readers use, in the order they opened: when not empty
    /// after finish(), what was kept does not read as the message, and a
    /// second pass with these limits is to be made.
    [[nodiscard]] const std::vector<ListLimits>& shortfalls() const noexcept { return shortfalls_; }
    /// Whether an element of a bounded list was left out anywhere.
    [[nodiscard]] bool left_out_any() const noexcept { return left_out_any_; }
    /// Bytes of the message walked so far (kept or not).
    [[nodiscard]] std::uint64_t walked() const noexcept { return walked_; }

private:
    enum class Stage : std::uint8_t {
        key,     ///< reading a key
        value,   ///< reading the varint value of a field
        length,  ///< reading the length of a record
        body,    ///< passing over `body_left_` bytes of a value
        ids,     ///< reading the varints of a packed record of slot ids
        spoiled, ///< dropping the rest of a spoiled record
        cut,     ///< a packed record of varints whose values are held only so far
    };

    struct Frame;

    Frame& frame() noexcept { return *frames_.back(); }

    /// Takes the next byte of a varint in progress (copied to the output);
    /// true once it is whole (in `varint_`). Refuses one beyond ten bytes or 64 bits.
    bool varint_byte(std::uint8_t byte);
    void on_key(std::uint64_t key);
    void on_value(std::uint64_t value);
    void on_length(std::uint64_t length);
    /// Passes over `n` bytes of value, kept or dropped.
    void body(std::uint64_t n, bool keep) noexcept;
    /// The field in progress is whole.
    void field_done();
    /// The field in progress is whole and adds nothing: it goes.
    void drop_field() noexcept;
    /// Drops the output from `at` to the write position.
    void drop_back_to(std::size_t at) noexcept;
    /// Bytes left in the innermost frame, if known.
    [[nodiscard]] std::optional<std::uint64_t> left() const noexcept;
    /// The structure broke here: spoils the innermost record read by a
    /// reader of its own (keeping the next `keep` bytes of it), or refuses
    /// the message.
    void broken(std::uint64_t keep = 0);
    /// A packed record that ended: a break when its last value runs past it.
    void packed_done();
    /// A text longer than any value of its field ended: puts what reads alike in its place.
    void long_text_done();
    /// Follows the UTF-8 of the text whose body starts, when that decides anything.
    void follow_text() noexcept;
    void open_frame(const FieldRule& rule, std::uint64_t length);
    /// The next elements of the bounded list in progress that may be held:
    /// those its bounds justify, then as many as `size` bytes each of the
    /// margin left pay for, of `n` (the margin is charged).
    [[nodiscard]] std::uint64_t holdable(std::uint64_t n, std::uint64_t size);
    /// Counts the elements of a whole field of the innermost frame.
    void count(std::uint64_t n) noexcept;
    /// A bounded list's element that is a field of its own (a record, or a
    /// value not packed): false when it is left out.
    [[nodiscard]] bool hold_element(std::uint64_t size);
    /// Starts the body of a packed record in a message with bounded lists.
    void packed_in_lists(std::uint64_t length);
    /// Starts a cut body: `first` bytes kept, then the rest passed but the last `last`.
    void start_cut(std::uint64_t first, std::uint64_t last) noexcept;
    /// Whether the next byte of a cut packed record of varints is kept.
    [[nodiscard]] bool cut_holds();
    /// Takes the next byte of a cut packed record of varints.
    void cut_byte(std::uint8_t byte);
    /// A cut packed record ended: its length becomes what it kept.
    void cut_done();
    /// A left-out element ended: it goes, unless it is a text that is no
    /// UTF-8 (which then stays, as one byte that is none).
    void left_out_done();
    /// Checks the lists of a whole message for a shortfall.
    void lists_done(const Frame& f);
    /// Gives a message of a layout with bounded lists its counts.
    void attach_lists(Frame& f);
    /// Writes `n` bytes that went by back into what is kept (a cut record's).
    void emit(const std::uint8_t* bytes, unsigned n) noexcept;
    /// Marks the innermost frame spoiled.
    void spoil() noexcept;
    /// Whether the field `number_` of the innermost frame is taken.
    [[nodiscard]] bool taking() const noexcept;
    /// Hands the record of the field in progress, whose content is kept
    /// from `content_at` on, to the taker and drops it.
    void take_record(std::size_t content_at, bool spoiled);
    void close_frame();
    /// Writes the lengths of the open records as the bytes kept make them.
    void rewrite_lengths() noexcept;
    void reset_field() noexcept;

    std::vector<std::unique_ptr<Frame>> frames_;
    std::span<std::uint8_t> out_;
    std::size_t write_ = 0;        ///< where the next kept byte goes
    std::uint64_t walked_ = 0;
    std::uint64_t dropped_ = 0;    ///< bytes dropped so far

    Stage stage_ = Stage::key;
    std::uint64_t varint_ = 0;     ///< the varint in progress
    unsigned varint_bytes_ = 0;    ///< its bytes so far
    unsigned varint_width_ = 0;    ///< the bytes of the varint last completed
    std::size_t varint_at_ = 0;    ///< where its first byte was kept
    std::size_t field_at_ = 0;     ///< where the key of the field in progress was kept
    std::uint32_t number_ = 0;     ///< the number of the field in progress
    std::uint8_t wire_ = 0;        ///< and its wire type
    FieldRule rule_;               ///< the rule of the field in progress
    std::uint64_t body_left_ = 0;
    std::uint64_t body_length_ = 0;
    bool body_kept_ = false;
    bool body_packed_ = false;  ///< the body is a packed record of varints or doubles
    bool body_long_text_ = false;  ///< the body is a short_text longer than its values
    bool body_text_ = false;       ///< the body is a text whose UTF-8 is followed
    wire::Utf8Stream text_;        ///< the UTF-8 of that text
    std::size_t text_length_at_ = 0;  ///< where the length of that text was kept
    unsigned text_length_width_ = 0;
    std::uint64_t spoiled_kept_ = 0;  ///< bytes of a spoiled record still to keep

    /// An unknown field in progress: where its key was kept, and the open
    /// groups inside it (number, where the bytes after its key start).
    std::optional<std::size_t> unknown_at_;
    std::vector<std::pair<std::uint32_t, std::size_t>> groups_;

    const TakenRecords* taken_;
    unsigned taken_parents_ = 0;  ///< messages of the taken records' parent layout opened

    /// Bounded lists: the margin left (bytes held past what bounds justify),
    /// messages with bounded lists opened so far, the limits of a second pass.
    std::uint64_t margin_left_;
    std::uint64_t lists_opened_ = 0;
    std::span<const ListLimits> limits_;
    bool lists_whole_ = false;
    bool left_out_any_ = false;
    std::vector<ListLimits> shortfalls_;
    bool left_out_ = false;          ///< the field in progress is an element left out
    bool body_counts_varints_ = false;  ///< the body's varints are counted as it streams
    /// A cut record: bytes of its values to keep first and last (doubles),
    /// the content kept, where its length is, and (varints) the value in
    /// progress: its bytes, whether held, and what the rest of the record does.
    bool body_cut_ = false;
    std::uint64_t cut_first_ = 0;
    std::uint64_t cut_last_ = 0;
    std::uint64_t cut_kept_ = 0;
    std::size_t cut_length_at_ = 0;
    unsigned cut_length_width_ = 0;
    std::uint8_t cut_run_[10] = {};
    unsigned cut_run_size_ = 0;
    bool cut_holding_ = false;
    enum class CutRest : std::uint8_t { values, keep, pass } cut_rest_ = CutRest::values;

    bool refused_ = false;
    bool declined_ = false;
    std::optional<SerError> contradiction_;
};

}  // namespace orvane::ser
