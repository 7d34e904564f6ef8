// The field reader: walks the fields of one message and reads their values.
//
// It accepts what any proto3 reader accepts: fields in any order, unknown
// fields of every wire type skipped (groups included), repeated numbers
// packed or one by one, a single field given twice (the caller's last store
// wins). It never reads outside its input, never throws on bad input and
// allocates only in proportion to what it is given to keep.
//
// The message is held whole (Input) or arrives through a Source, a piece
// at a time (wire/source.hpp); the reader reads both alike and comes to the
// same verdict on both. It holds of a streamed message only the window it
// reads in: values go to their destination as they arrive (a list, or a
// sink that keeps what it can use), records that are skipped stream past,
// and a view of a record is valid until the next read.
//
// Failures are sticky: the first one is kept, every later read does nothing
// and `next()` returns false. A decoder therefore reads like a plain loop:
//
//     std::expected<SerVersioned, DecodeError> decode_versioned(ByteView in) {
//         SerVersioned m;
//         Reader<VersionedField> r(in);
//         while (r.next()) {
//             switch (r.tag()) {
//                 case VersionedField::version: r.uint32(m.version); break;
//                 case VersionedField::data: r.bytes(m.data); break;
//             }  // every field handled, no default: next() skips the others
//         }
//         return r.finish(std::move(m));
//     }
//
// A failure inside a known field names it ("SerVersioned.data"); one while
// reading a key or skipping an unknown field names none.
//
// Values are read as the reference reader of the format reads them: a
// length-delimited record that is longer than what is left fails, but the
// values inside a packed record or a message nested in place are read
// against the end of the whole input and only then compared with the
// record's end (so a packed list of doubles whose length is not a multiple
// of 8 fails with "delimited length exceeded" when more input follows and
// "buffer underflow" when it does not). A record longer than what is left
// fails so, whatever its content holds: where the length of a streamed
// message is not known yet, that verdict waits for the record's end.
//
// A message that a field holds as bytes is read by a reader of its own
// (own_message): it ends where its record does, and a failure inside it is
// its own, not its parent's.
#pragma once

#include <algorithm>
#include <cstring>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/util/function_ref.hpp"
#include "core/util/interrupt.hpp"
#include "serialization/bytes.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/field.hpp"
#include "serialization/wire/input.hpp"
#include "serialization/wire/source.hpp"
#include "serialization/wire/utf8.hpp"
#include "serialization/wire/values.hpp"
#include "serialization/wire/varint.hpp"
#include "serialization/wire/wire_type.hpp"

namespace orvane::ser::wire {

/// How deep groups and nested messages may go below a top-level message.
inline constexpr int recursion_limit = 100;

/// Where the values of a repeated varint field go (ReaderCore::varints):
/// room() says how many of the values that arrive from now on it takes;
/// take(run, n) gets the next `n` values, the well-formed varints that make
/// up `run` exactly; pass(n) counts the next `n` values, not taken.
template <class S>
concept VarintSink = requires(S& s, ByteView run, std::size_t n) {
    { s.room() } -> std::convertible_to<std::uint64_t>;
    s.take(run, n);
    s.pass(n);
};

/// A VarintSink that may take values straight from the start of a run, in
/// one pass that decodes and checks them: take_greedily(run) returns the
/// bytes of the values it took, or 0 (taking none) when it takes none there.
template <class S>
concept GreedyVarintSink = VarintSink<S> && requires(S& s, ByteView run) {
    { s.take_greedily(run) } -> std::convertible_to<std::size_t>;
};

/// The same for doubles (ReaderCore::doubles): take(bytes, n) gets the next
/// `n` values as eight bytes each, little-endian.
template <class S>
concept DoubleSink = requires(S& s, const std::uint8_t* bytes, std::size_t n) {
    { s.room() } -> std::convertible_to<std::uint64_t>;
    s.take(bytes, n);
    s.pass(n);
};

/// Where the texts of a repeated string field go (ReaderCore::strings):
/// holds(length) says whether it takes the next text, of `length` bytes;
/// take(text) gets it, checked; pass() counts one it did not take, checked.
template <class S>
concept TextSink = requires(S& s, std::size_t length, std::string_view text) {
    { s.holds(length) } -> std::convertible_to<bool>;
    s.take(text);
    s.pass();
};

/// Where a record of a message held whole lies (ReaderCore::hold_record).
struct RecordPlace {
    std::uint64_t offset;  ///< of its first byte
    std::uint64_t length;
    int depth;             ///< how many more levels a message in it may open
};

/// The untyped part of Reader: the cursor, the current key and every read.
/// Use it through Reader<F>.
class ReaderCore {
public:
    ReaderCore(const ReaderCore&) = delete;
    ReaderCore& operator=(const ReaderCore&) = delete;

    /// Reads the key of the next field the message knows, skipping the
    /// others. False at the end of the message or once a read failed.
    [[nodiscard]] bool next();
    /// The wire type of the current field.
    [[nodiscard]] WireType wire_type() const noexcept { return wire_type_; }
    /// The number of the current field.
    [[nodiscard]] std::uint32_t number() const noexcept { return number_; }

    /// Whether a read failed.
    [[nodiscard]] bool failed() const noexcept { return state_->error.has_value(); }
    /// The failure; only valid when `failed()`.
    [[nodiscard]] const DecodeError& error() const noexcept { return *state_->error; }
    /// The offset of the next byte to read from the start of the source.
    [[nodiscard]] std::uint64_t offset() const noexcept;
    /// Whether views of what was read stay valid as long as the input
    /// (a message held whole), not only until the next read.
    [[nodiscard]] bool views_stay() const noexcept { return src_->keeps_all(); }
    /// The length of the record that holds the message, for a message of
    /// its own nested in a field; nothing for the one that fills the input.
    [[nodiscard]] std::optional<std::uint64_t> record_length() const noexcept { return record_; }

    // Single values of the current field. Each checks the wire type; on
    // failure the target keeps its value.

    void uint32(std::uint32_t& out);  ///< varint; keeps the low 32 bits
    void uint64(std::uint64_t& out);  ///< varint
    void int64(std::int64_t& out);    ///< varint as two's complement
    void int32(std::int32_t& out);    ///< varint; keeps the low 32 bits as two's complement
    void boolean(bool& out);          ///< varint; true when not 0
    void real(double& out);           ///< 8 bytes little-endian
    void bytes(Bytes& out);           ///< replaces `out` with a copy of the record
    /// Points `out` at the record: valid while a whole input is, and until
    /// the next read of a streamed one.
    void bytes(ByteView& out);
    void string(std::string& out);       ///< like bytes, then checks UTF-8
    void string(std::string_view& out);  ///< a view as bytes(ByteView&) gives, checked for UTF-8
    /// A text of which only values of at most `longest` bytes mean anything:
    /// a longer one is checked as it streams past and read as the empty
    /// text (whatever it holds, it is none of those values).
    void short_string(std::string& out, std::size_t longest);

    void uint32(std::optional<std::uint32_t>& out);
    void uint64(std::optional<std::uint64_t>& out);
    void int64(std::optional<std::int64_t>& out);
    void boolean(std::optional<bool>& out);
    void real(std::optional<double>& out);
    void bytes(std::optional<Bytes>& out);
    void string(std::optional<std::string>& out);

    // Repeated fields: the current occurrence is appended, packed or single.

    /// The values of a varint field into `sink`, which takes what it has
    /// room for; the others are checked and counted.
    template <VarintSink S> void varints(S& sink);
    /// The values of a double field into `sink`, likewise.
    template <DoubleSink S> void doubles(S& sink);
    /// The bytes of a record into `sink` as a DoubleSink takes doubles, a
    /// byte for a value: what it has room for taken, the rest counted.
    template <DoubleSink S> void record_bytes(S& sink);
    /// The bytes of the current record, handed to `take(bytes, n)` a piece
    /// at a time as they arrive (views valid during the call).
    void record_pieces(FunctionRef<void(const std::uint8_t*, std::size_t)> take);
    /// The texts of the current occurrence and of the occurrences of the
    /// same field that follow it directly, into `sink`: each checked for
    /// UTF-8, held or only counted as the sink says.
    template <TextSink S> void strings(S& sink);

    /// Skips the current field, whatever its wire type.
    void skip();
    /// Passes over the record of the current field, in a message held whole
    /// (views_stay()), and says where it lies: a Reader made from it reads
    /// the message the record holds later as own_message would read it now.
    /// Nothing when the field is no record that the input holds (then this
    /// reader failed as own_message fails).
    [[nodiscard]] std::optional<RecordPlace> hold_record();

protected:
    /// The field of a number, from the message's description: nullptr for
    /// a number it does not know (the name and kind of others are read on
    /// the failure path and by checks only).
    struct FieldInfo {
        std::string_view name;
        FieldKind kind;
    };
    using FieldLookup = const FieldInfo* (*)(std::uint32_t number);

    /// The failure of one message that has a reader of its own.
    struct State {
        std::optional<DecodeError> error;
    };
    /// The position in the source, shared by the readers of one message
    /// and of the messages nested in it.
    struct Cursor {
        Source* source;
        const std::uint8_t* pos;
        InterruptCheck check{};  ///< of all that the readers sharing it read
    };

    /// A reader of a message held whole.
    ReaderCore(Input input, std::string_view message, FieldLookup fields) noexcept;
    /// A reader of a message that `source` holds from its current window start to its end.
    ReaderCore(Source& source, std::string_view message, FieldLookup fields) noexcept;
    /// A reader of a message nested in `parent`'s current field, whose
    /// fields end at offset `limit`: in place (reads go on to the parent's
    /// end, failures are the parent's), or, with `own`, a message of its
    /// own that ends at `limit`.
    ReaderCore(ReaderCore& parent, std::uint64_t limit, bool own, std::string_view message,
               FieldLookup fields) noexcept;
    /// A reader of a message of its own held at `place` in the whole input of `whole`.
    ReaderCore(const ReaderCore& whole, const RecordPlace& place, std::string_view message,
               FieldLookup fields) noexcept;

    /// Starts a nested message in the current field: checks the wire type
    /// and depth, reads the length. Its end offset, or nothing (failed).
    std::optional<std::uint64_t> begin_nested();
    /// Ends a message nested in place at `limit`: checks that it ended
    /// there; names the current field in a failure that came out of it.
    void end_nested(std::uint64_t limit);
    /// Ends a message of its own nested at `limit`: passes over what its
    /// reader left of it.
    void end_own(std::uint64_t limit);
    /// Records a failure outside any known field.
    void fail(DecodeError error);
    /// Counts `work` units of reading (core/util/work_costs.hpp) and asks
    /// whether to stop: true, the reader failed as interrupted, when it must.
    [[nodiscard, gnu::always_inline]] bool stop_asked(std::size_t work) {
        if (!cur_->check.before(work)) [[likely]]
            return false;
        fail(DecodeError(DecodeErr::interrupted));
        return true;
    }

private:
    /// Bytes that reads may take from the cursor without asking the source.
    [[nodiscard]] const std::uint8_t* read_stop() const noexcept;
    /// read_stop(), or the end of this message's fields where that comes first.
    [[nodiscard]] const std::uint8_t* fields_stop() const noexcept;
    /// Whether read_stop() is where reads must stop for good.
    [[nodiscard]] bool stop_is_final() const noexcept;
    [[nodiscard]] std::size_t present() const noexcept {
        return static_cast<std::size_t>(read_stop() - cur_->pos);
    }
    /// Bytes from the cursor to where reads stop for good, when known: always
    /// inside a record, at the source's end only once the window reaches it.
    [[nodiscard]] std::optional<std::uint64_t> left() const noexcept;
    /// Whether a record of `length` bytes can lie in what is left (when
    /// that is not known yet: whether any input could hold it).
    [[nodiscard]] bool fits(std::uint64_t length) const noexcept;
    /// Makes `n` bytes present when the input holds them. False when the
    /// source failed (the failure recorded).
    bool need(std::size_t n);
    /// Moves the cursor to `target`, the bytes passed streaming past. False
    /// when the input ends before it or the source failed (which is recorded).
    bool pass_to(std::uint64_t target);

    [[nodiscard]] bool active() const noexcept { return !state_->error.has_value(); }
    bool read_key(std::uint32_t& number, WireType& type);
    bool skip_field(std::uint32_t number, WireType type, int depth);
    /// The varint at the cursor, against where reads stop; false with no
    /// failure recorded when it does not decode there (see bad_varint).
    bool varint_at(std::uint64_t& out);
    /// The varint value of the current field (wire type already checked).
    bool field_varint(std::uint64_t& out);
    bool field_fixed64(std::uint64_t& out);
    /// Checks the current wire type against `expected`.
    bool expect(WireType expected);
    /// Whether a record of `length` bytes may start at the cursor: it fits
    /// (else the field fails) and no stop was asked before its bytes.
    bool admits(std::uint64_t length);
    /// The record of `length` bytes at the cursor, made present whole; false when failed.
    bool present_record(std::uint64_t length, ByteView& out);
    /// Reads a record's length and takes the record: [pos, pos + length).
    bool field_record(ByteView& out);
    /// For a record read in pieces: its length, checked against what is
    /// left when that is known. Its end offset, or nothing (failed).
    std::optional<std::uint64_t> begin_record();
    /// For a record read in pieces that failed inside: once the record is
    /// known to be whole the failure stands; a record that runs past the
    /// input fails as too long instead.
    void settle_record(std::uint64_t limit, DecodeError inner);
    /// Passes over the varints of the packed record that ends at `limit`,
    /// handing them to `take(run, n)` a run at a time; the last one may run
    /// past `limit`, and then fails.
    /// `greedy`, when given, is offered each run first (GreedyVarintSink).
    void packed_varints(std::uint64_t limit, FunctionRef<void(ByteView, std::size_t)> take,
                        std::optional<FunctionRef<std::size_t(ByteView)>> greedy);
    /// The same for doubles: `take(bytes, n)`.
    void packed_doubles(std::uint64_t limit, FunctionRef<void(const std::uint8_t*, std::size_t)> take);
    /// Passes over the text of a record of `length` bytes, checking it, without holding it.
    void pass_text(std::uint64_t length);
    /// Hands the bytes of the record that ends at `limit` to `take(bytes, n)` a piece at a time.
    void record_pieces(std::uint64_t limit, FunctionRef<void(const std::uint8_t*, std::size_t)> take);
    /// The text of a record of `length` bytes at the cursor, checked; false when failed.
    bool held_text(std::uint64_t length, std::string_view& out);
    /// Whether the next field of this message has the key whose `size`
    /// bytes are at `key`; moves past it when it does.
    bool next_key_is(const std::uint8_t* key, std::size_t size);

    /// The failure of a varint that does not decode at the cursor.
    [[nodiscard]] DecodeError bad_varint() const noexcept { return DecodeError(DecodeErr::invalid_varint); }
    /// Records a failure in the current field, naming it.
    void fail_field(DecodeError error);
    /// The name of field `number` ("?" when the message does not know it).
    [[nodiscard]] std::string_view name_of(std::uint32_t number) const noexcept;

    WholeSource whole_;  ///< the source of a message held whole
    Cursor own_cursor_;
    Cursor* cur_;
    State own_;
    State* state_;
    Source* src_;
    std::uint64_t limit_;     ///< where this message's fields end (offset)
    std::uint64_t read_end_;  ///< where reads must stop (offset); UINT64_MAX: the source's end
    std::optional<std::uint64_t> record_;  ///< the length of the record of a message of its own
    std::string_view message_;
    FieldLookup fields_;
    int depth_;  ///< how many more levels of groups and messages may open
    std::uint32_t number_ = 0;
    WireType wire_type_ = WireType::varint;
};

/// Reads a message whose fields are numbered by the enum `F`.
template <FieldEnum F>
class Reader : public ReaderCore {
public:
    /// A reader of the message that fills the whole of `input`.
    explicit Reader(Input input) noexcept : ReaderCore(input, message_name(F{}), &info_of) {}
    /// A reader of the message that `source` holds, front to back.
    explicit Reader(Source& source) noexcept : ReaderCore(source, message_name(F{}), &info_of) {}

    /// A reader of the message of its own at `place` of the input of
    /// `whole` (hold_record), which must outlive it.
    Reader(const ReaderCore& whole, const RecordPlace& place) noexcept
        : ReaderCore(whole, place, message_name(F{}), &info_of) {}

    /// The current field (a value outside the enum for an unknown field).
    [[nodiscard]] F tag() const noexcept { return static_cast<F>(number()); }

    /// Reads a message nested in place in the current field: `fill(reader)`
    /// receives a Reader<G> over it and must run its `next()` loop to the end.
    template <FieldEnum G, class Fill> void message(Fill&& fill) {
        const std::optional<std::uint64_t> limit = begin_nested();
        if (!limit) return;
        {
            Reader<G> inner(*this, *limit, false);
            fill(inner);
        }
        end_nested(*limit);
    }

    /// Reads the message that the current field holds as bytes with a
    /// reader of its own: `fill(reader)` receives a Reader<G> that ends
    /// with the record and keeps its failures (which are not this reader's);
    /// it may stop before that end. A record that is no record, or runs past
    /// the input, is this reader's failure.
    template <FieldEnum G, class Fill> void own_message(Fill&& fill) {
        const std::optional<std::uint64_t> limit = begin_nested();
        if (!limit) return;
        {
            Reader<G> inner(*this, *limit, true);
            fill(inner);
            // A stop for the user or a source that failed ends every reader.
            if (inner.failed() && inner.error().ends_all()) fail(inner.error());
        }
        end_own(*limit);
    }

    /// The decoded value, or the failure.
    template <class T> [[nodiscard]] std::expected<std::remove_cvref_t<T>, DecodeError> finish(T&& value) {
        if (failed()) return std::unexpected(error());
        return std::forward<T>(value);
    }

private:
    template <FieldEnum> friend class Reader;

    template <FieldEnum P>
    Reader(Reader<P>& parent, std::uint64_t limit, bool own) noexcept
        : ReaderCore(parent, limit, own, message_name(F{}), &info_of) {}

    /// The fields of the message as ReaderCore looks them up, made once from its description.
    static const FieldInfo* info_of(std::uint32_t number) {
        static constexpr auto infos = [] {
            const auto& spec = message_spec(F{});
            std::array<FieldInfo, std::tuple_size_v<decltype(spec.fields)>> out{};
            for (std::size_t i = 0; i < out.size(); ++i) out[i] = {spec.fields[i].name, spec.fields[i].kind};
            return out;
        }();
        const auto& spec = message_spec(F{});
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (std::to_underlying(spec.fields[i].field) == number) return &infos[i];
        return nullptr;
    }
};

// ---------------------------------------------------------------- templates

/// The position just past the first `n` varints of `run` (well formed, at
/// least `n` of them). O(bytes passed).
const std::uint8_t* after_varints(ByteView run, std::size_t n) noexcept;

/// Hands `count` well-formed varints that make up `run` to `sink`: those it
/// has room for taken, the rest passed.
template <VarintSink S>
void hand_varints(S& sink, ByteView run, std::size_t count) {
    const std::uint64_t room = sink.room();
    if (room >= count) {
        sink.take(run, count);
        return;
    }
    const auto taken = static_cast<std::size_t>(room);
    if (taken != 0) {
        const std::uint8_t* cut = after_varints(run, taken);
        sink.take(ByteView(run.data(), static_cast<std::size_t>(cut - run.data())), taken);
    }
    sink.pass(count - taken);
}

template <VarintSink S>
void ReaderCore::varints(S& sink) {
    if (!active()) return;
    if (wire_type_ != WireType::length_delimited) {
        if (!expect(WireType::varint)) return;
        std::uint64_t v = 0;
        if (!field_varint(v)) return;
        std::uint8_t bytes[max_varint_size];
        hand_varints(sink, ByteView(bytes, static_cast<std::size_t>(write_varint(bytes, v) - bytes)), 1);
        return;
    }
    const std::optional<std::uint64_t> limit = begin_record();
    if (!limit) return;
    const auto hand = [&](ByteView run, std::size_t n) { hand_varints(sink, run, n); };
    if constexpr (GreedyVarintSink<S>) {
        packed_varints(*limit, hand, [&](ByteView run) { return sink.take_greedily(run); });
    } else {
        packed_varints(*limit, hand, std::nullopt);
    }
}

template <DoubleSink S>
void ReaderCore::doubles(S& sink) {
    if (!active()) return;
    const auto hand = [&](const std::uint8_t* bytes, std::size_t count) {
        const std::uint64_t room = sink.room();
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(room, count));
        if (taken != 0) sink.take(bytes, taken);
        if (taken != count) sink.pass(count - taken);
    };
    if (wire_type_ != WireType::length_delimited) {
        if (!expect(WireType::sixty_four_bit)) return;
        std::uint64_t bits = 0;
        if (!field_fixed64(bits)) return;
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        hand(bytes, 1);
        return;
    }
    const std::optional<std::uint64_t> limit = begin_record();
    if (!limit) return;
    packed_doubles(*limit, hand);
}

template <DoubleSink S>
void ReaderCore::record_bytes(S& sink) {
    record_pieces([&](const std::uint8_t* bytes, std::size_t count) {
        const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(sink.room(), count));
        if (taken != 0) sink.take(bytes, taken);
        if (taken != count) sink.pass(count - taken);
    });
}

template <TextSink S>
void ReaderCore::strings(S& sink) {
    if (!active() || !expect(WireType::length_delimited)) return;
    std::uint8_t key[max_varint_size];
    const auto key_size = static_cast<std::size_t>(write_varint(key, make_key(number_, wire_type_)) - key);
    for (;;) {
        // Texts that lie whole in the window before the message's end, each
        // followed by the same key, are taken in this loop.
        const std::uint8_t* p = cur_->pos;
        const std::uint8_t* const stop = fields_stop();
        for (;;) {
            std::uint64_t length = 0;
            const std::uint8_t* const at = p;
            if (stop - p < static_cast<std::ptrdiff_t>(max_varint_size) || !decode_varint(p, stop, length) ||
                length > static_cast<std::uint64_t>(stop - p)) {
                p = at;
                break;
            }
            if (stop_asked(work::kValue + work::kElement * static_cast<std::size_t>(length))) [[unlikely]] {
                cur_->pos = at;
                return;
            }
            const std::string_view text(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
            if (!is_valid_utf8(ByteView(p, static_cast<std::size_t>(length)))) {
                cur_->pos = p;
                return fail_field(DecodeError(DecodeErr::invalid_utf8));
            }
            p += length;
            if (sink.holds(text.size())) sink.take(text);
            else sink.pass();
            if (stop - p < static_cast<std::ptrdiff_t>(key_size) || std::memcmp(p, key, key_size) != 0) {
                cur_->pos = p;
                // The next field is another occurrence when its key is this one, as written.
                if (!next_key_is(key, key_size)) return;
                p = nullptr;
                break;
            }
            p += key_size;
        }
        if (p == nullptr) continue;
        cur_->pos = p;
        // One text the window cuts, or that runs past the message's fields.
        std::uint64_t length = 0;
        if (!field_varint(length)) return;
        if (stop_asked(work::kValue + work::kElement * static_cast<std::size_t>(std::min<std::uint64_t>(length, SIZE_MAX))))
            [[unlikely]] return;
        if (sink.holds(static_cast<std::size_t>(std::min<std::uint64_t>(length, SIZE_MAX)))) {
            std::string_view text;
            if (!held_text(length, text)) return;
            sink.take(text);
        } else {
            pass_text(length);
            if (!active()) return;
            sink.pass();
        }
        if (!next_key_is(key, key_size)) return;
    }
}

}  // namespace orvane::ser::wire
