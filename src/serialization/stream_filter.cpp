#include "serialization/stream_filter.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "serialization/wire/reader.hpp"
#include "serialization/wire/varint.hpp"
#include "serialization/wire/wire_type.hpp"

namespace orvane::ser {

// ---------------------------------------------------------------- environment ids and names

namespace {

/// Bits of bitmap allowed for `seen` ids: 8 bytes per id, plus 128 KiB.
std::uint64_t bitmap_budget(std::uint64_t seen) { return 64 * seen + (std::uint64_t{1} << 20); }

}  // namespace

void EnvironmentWatch::cover(std::uint32_t id) {
    const std::size_t words = std::max<std::size_t>(static_cast<std::size_t>(id) / 64 + 1, 2 * bits_.size());
    const auto budget =
        static_cast<std::size_t>(std::min<std::uint64_t>(bitmap_budget(seen_) / 64, UINT32_MAX / 64 + 1));
    bits_.resize(std::min(words, budget), 0);
    const std::uint64_t covered = 64 * std::uint64_t{bits_.size()};
    std::erase_if(far_, [&](std::uint32_t far) {
        if (far >= covered) return false;
        bits_[far / 64] |= std::uint64_t{1} << (far % 64);
        return true;
    });
}

bool EnvironmentWatch::seen_before(std::uint32_t id) {
    if (id >= 64 * std::uint64_t{bits_.size()} && id < bitmap_budget(seen_)) cover(id);
    if (id < 64 * std::uint64_t{bits_.size()}) {
        std::uint64_t& word = bits_[id / 64];
        const std::uint64_t bit = std::uint64_t{1} << (id % 64);
        const bool before = (word & bit) != 0;
        word |= bit;
        return before;
    }
    return !far_.insert(id).second;
}

std::optional<SerError> EnvironmentWatch::id(std::uint8_t list, std::uint64_t value) {
    const auto slot = static_cast<std::uint32_t>(value);
    ++ids_[list];
    ++seen_;
    if (seen_before(slot)) return ser_error::slot_described_twice(slot);
    return std::nullopt;
}

bool EnvironmentWatch::drop_name(std::uint8_t list, bool empty) noexcept {
    const std::uint64_t position = names_[list]++;
    if (!empty) return false;
    if (!empty_kept_[list]) {
        empty_kept_[list] = true;
        return false;
    }
    if (!first_dropped_[list]) first_dropped_[list] = position;
    return true;
}

std::optional<SerError> EnvironmentWatch::finish() const {
    for (std::size_t list = 0; list < lists; ++list) {
        if (first_dropped_[list] && *first_dropped_[list] < ids_[list]) return ser_error::name_given_twice("");
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- frames

/// A message being followed: the payload itself, or a record inside it.
struct StreamFilter::Frame {
    const StreamLayout* layout;
    std::optional<std::uint64_t> end;  ///< walked position where its bytes end (the payload: as stated)
    int groups_allowed;                ///< how deep a reader of it goes into groups
    bool own_reader;                   ///< read by a reader of its own (a nested record)
    std::size_t length_at = 0;         ///< where its length was kept
    unsigned length_width = 0;
    std::uint64_t length = 0;
    std::uint64_t dropped_before = 0;  ///< bytes dropped before it opened
    std::size_t field_at = 0;          ///< where the key of the field that holds it was kept
    std::uint32_t number = 0;          ///< that field's number
    bool spoiled = false;
    std::uint64_t empty_kept = 0;  ///< bit n: a field n < 64 with first_empty_only kept an empty record
    /// The last whole field of it that was kept (number 0: none).
    std::uint32_t last_number = 0;
    std::uint8_t last_wire = 0;
    bool last_utf8 = true;  ///< whether it is UTF-8, when it is a text
    std::size_t last_at = 0;
    std::size_t last_end = 0;
    std::unique_ptr<EnvironmentWatch> watch;  ///< when its layout holds slot ids
    std::unique_ptr<MessageLists> lists;      ///< when its layout has bounded lists
    std::uint64_t ordinal = 0;                ///< which message with bounded lists it is
};

namespace {

/// Writes `v` as a varint of exactly `width` bytes, spelled with padding
/// groups: a kept length is no longer than the stated one, so it fits the
/// bytes the stated one took, and a reader reads it as the same number.
void write_padded_varint(std::uint8_t* p, unsigned width, std::uint64_t v) noexcept {
    for (unsigned k = 0; k + 1 < width; ++k, v >>= 7) p[k] = static_cast<std::uint8_t>((v & 0x7F) | 0x80);
    p[width - 1] = static_cast<std::uint8_t>(v);
}

/// How far past the end of a packed record a reader may read its last value
/// (a double takes at most 8 more bytes, a varint at most 10).
constexpr std::uint64_t read_past = 16;

/// Whether a reader of a field of `rule` reads it in wire type `type`.
bool reads_as(const FieldRule& rule, wire::WireType type) {
    using enum wire::WireType;
    if (rule.single >= 0) return static_cast<std::int8_t>(type) == rule.single;
    switch (rule.role) {
        case FieldRole::varints:
        case FieldRole::slot_ids: return type == varint || type == length_delimited;
        case FieldRole::doubles: return type == sixty_four_bit || type == length_delimited;
        default: return type == length_delimited;
    }
}

bool watches_slots(const StreamLayout& layout) {
    return std::ranges::any_of(layout.fields, [](const FieldRule& r) { return r.role == FieldRole::slot_ids; });
}

bool has_bounded_lists(const StreamLayout& layout) {
    return std::ranges::any_of(layout.fields, [](const FieldRule& r) { return r.bounds != 0; });
}

/// Bytes that the bounded lists of a payload may hold, all together, past
/// what their bounds justify as they arrive.
constexpr std::uint64_t list_margin = std::uint64_t{1} << 20;

/// The limits of a second pass that holds every list whole.
constexpr ListLimits whole_lists = [] {
    ListLimits all;
    all.limit.fill(MessageLists::none);
    return all;
}();

}  // namespace

StreamFilter::StreamFilter(const StreamLayout& layout, std::optional<std::uint64_t> length,
                           const TakenRecords* taken, std::span<const ListLimits> limits)
    : taken_(taken), margin_left_(list_margin), limits_(limits) {
    if (taken_ != nullptr && taken_->parent == &layout) ++taken_parents_;
    auto top = std::make_unique<Frame>(Frame{&layout, length, wire::recursion_limit, false});
    if (watches_slots(layout)) top->watch = std::make_unique<EnvironmentWatch>();
    attach_lists(*top);
    frames_.push_back(std::move(top));
}

StreamFilter::StreamFilter(const StreamLayout& layout, std::optional<std::uint64_t> length, WholeLists)
    : StreamFilter(layout, length) {
    lists_whole_ = true;
    if (frames_.front()->lists) frames_.front()->lists = std::make_unique<MessageLists>(layout, &whole_lists);
}

void StreamFilter::attach_lists(Frame& f) {
    if (!has_bounded_lists(*f.layout)) return;
    f.ordinal = lists_opened_++;
    const ListLimits* exact = lists_whole_ ? &whole_lists : nullptr;
    const auto at = std::ranges::lower_bound(limits_, f.ordinal, {}, &ListLimits::ordinal);
    if (at != limits_.end() && at->ordinal == f.ordinal) exact = &*at;
    f.lists = std::make_unique<MessageLists>(*f.layout, exact);
}

void StreamFilter::lists_done(const Frame& f) {
    if (!f.lists || f.spoiled) return;
    if (auto limits = f.lists->shortfall(f.ordinal)) shortfalls_.push_back(*limits);
}

StreamFilter::~StreamFilter() = default;

std::optional<std::uint64_t> StreamFilter::left() const noexcept {
    const Frame& f = *frames_.back();
    // More bytes than a stated length means the statement was wrong; the
    // decompressor reports that, the filter only stops relying on it.
    if (!f.end || walked_ > *f.end) return std::nullopt;
    return *f.end - walked_;
}

std::optional<SerError> StreamFilter::finish() {
    if (stopped()) return std::nullopt;
    // The payload, and the records that end with it, are whole.
    for (const auto& f : frames_) {
        const bool whole = f == frames_.front() || *f->end == walked_;
        if (!whole) continue;
        lists_done(*f);
        if (f->watch && !f->spoiled) {
            if (auto contradiction = f->watch->finish()) return contradiction;
        }
    }
    std::ranges::sort(shortfalls_, {}, &ListLimits::ordinal);
    return std::nullopt;
}

// ---------------------------------------------------------------- the walk

bool StreamFilter::varint_byte(std::uint8_t byte) {
    if (varint_bytes_ == 0) varint_at_ = write_ - 1;  // the byte is kept already
    // A reader of a packed record checks its length before its values: the
    // rest of the record stays, and what a last value reads past it.
    const std::uint64_t keep = stage_ == Stage::ids ? body_left_ + read_past : 0;
    if (varint_bytes_ == wire::max_varint_size) {
        broken(keep);
        return false;
    }
    varint_ |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * varint_bytes_);
    ++varint_bytes_;
    if (byte >= 0x80) return false;
    // The tenth byte carries bit 63 alone.
    if (varint_bytes_ == wire::max_varint_size && byte > 1) {
        broken(keep);
        return false;
    }
    return true;
}

void StreamFilter::drop_back_to(std::size_t at) noexcept {
    dropped_ += write_ - at;
    write_ = at;
}

void StreamFilter::reset_field() noexcept {
    stage_ = Stage::key;
    varint_ = 0;
    varint_bytes_ = 0;
    body_left_ = 0;
    body_cut_ = false;
    body_counts_varints_ = false;
    left_out_ = false;
    unknown_at_.reset();
    groups_.clear();
}

void StreamFilter::field_done() {
    stage_ = Stage::key;
    if (!unknown_at_) {
        Frame& f = frame();
        f.last_number = number_;
        f.last_wire = wire_;
        f.last_utf8 = !body_text_ || text_.valid();
        f.last_at = field_at_;
        f.last_end = write_;
        return;
    }
    // A whole field inside an unknown one goes, up to the innermost open
    // group; the unknown field goes whole once it ends.
    if (!groups_.empty()) {
        drop_back_to(groups_.back().second);
        return;
    }
    drop_back_to(*unknown_at_);
    unknown_at_.reset();
}

void StreamFilter::drop_field() noexcept {
    drop_back_to(field_at_);
    stage_ = Stage::key;
    left_out_ = false;
}

void StreamFilter::body(std::uint64_t n, bool keep) noexcept {
    body_left_ = n;
    body_length_ = n;
    body_packed_ = false;
    body_long_text_ = false;
    body_text_ = false;
    body_kept_ = keep;
    body_cut_ = false;
    body_counts_varints_ = false;
    stage_ = Stage::body;
}

void StreamFilter::on_key(std::uint64_t key) {
    const std::uint64_t wire = key & 0x07;
    const std::uint64_t number = key >> 3;
    if (key > std::numeric_limits<std::uint32_t>::max() || wire > 5 || number == 0) return broken();
    const auto type = static_cast<wire::WireType>(wire);
    // Inside as many groups as a reader goes, a reader takes nothing but the
    // end of the innermost one.
    if (groups_.size() >= static_cast<std::size_t>(frame().groups_allowed) && type != wire::WireType::end_group)
        return broken();

    if (!unknown_at_) {
        field_at_ = varint_at_;
        number_ = static_cast<std::uint32_t>(number);
        wire_ = static_cast<std::uint8_t>(wire);
        rule_ = frame().layout->rule(number);
        if (rule_.role == FieldRole::unknown) unknown_at_ = field_at_;
        Frame& f = frame();
        if (rule_.single >= 0 && f.last_number == number && f.last_wire == rule_.single && f.last_end == field_at_ &&
            f.last_utf8) {
            // The occurrence right before is one the reader passes over: only its key stays, moved down.
            const std::size_t key_size = write_ - field_at_;
            std::memmove(out_.data() + f.last_at, out_.data() + field_at_, key_size);
            dropped_ += field_at_ - f.last_at;
            field_at_ = f.last_at;
            write_ = field_at_ + key_size;
            f.last_number = 0;
        }
    }
    // A known field of another wire type than its own: its reader refuses it.
    const bool known = !unknown_at_;
    if (known && !reads_as(rule_, type)) return broken();
    const bool one_value = type == wire::WireType::varint || type == wire::WireType::sixty_four_bit;
    if (known && one_value && frame().lists) {
        if (rule_.bounds == 0) count(1);
        else left_out_ = !hold_element(write_ - field_at_ + 10);
    }
    switch (type) {
        case wire::WireType::varint: stage_ = Stage::value; return;
        case wire::WireType::sixty_four_bit:
        case wire::WireType::thirty_two_bit: {
            const std::uint64_t n = type == wire::WireType::sixty_four_bit ? 8 : 4;
            if (const auto rest = left(); rest && n > *rest) return broken();
            return body(n, known);
        }
        case wire::WireType::length_delimited: stage_ = Stage::length; return;
        case wire::WireType::start_group:
            groups_.emplace_back(static_cast<std::uint32_t>(number), write_);
            return;
        case wire::WireType::end_group:
            if (groups_.empty() || groups_.back().first != number) return broken();
            groups_.pop_back();
            return field_done();
    }
}

void StreamFilter::on_value(std::uint64_t value) {
    if (left_out_) return left_out_done();
    if (!unknown_at_ && rule_.role == FieldRole::slot_ids) {
        if (auto twice = frame().watch->id(rule_.list, value)) {
            contradiction_ = std::move(twice);
            return;
        }
    }
    field_done();
}

void StreamFilter::on_length(std::uint64_t length) {
    if (const auto rest = left(); rest && length > *rest) return broken();
    if (unknown_at_) return body(length, false);
    if (length == 0 && rule_.first_empty_only && number_ < 64) {
        const std::uint64_t bit = std::uint64_t{1} << number_;
        if ((frame().empty_kept & bit) != 0) return drop_field();
        frame().empty_kept |= bit;
    }
    // A record that is one element of a bounded list (a text, a message not
    // taken): past what may be held it goes as it streams past.
    const bool taken_record = rule_.role == FieldRole::message && taking();  // counted as it is taken
    const bool element = rule_.role == FieldRole::kept || rule_.role == FieldRole::slot_names ||
                         (rule_.role == FieldRole::message && !taken_record);
    if (element && frame().lists && rule_.bounds != 0) {
        if (rule_.role == FieldRole::slot_names && frame().watch->drop_name(rule_.list, length == 0))
            return drop_field();
        if (!hold_element(write_ - field_at_ + length)) {
            if (length == 0) return drop_field();
            body(length, false);
            left_out_ = true;
            if (rule_.text) {
                // A text its reader would refuse stays (see left_out_done).
                body_text_ = true;
                text_ = {};
                text_length_at_ = varint_at_;
                text_length_width_ = varint_width_;
            }
            return;
        }
        if (rule_.role == FieldRole::slot_names) return body(length, true);
    } else if (frame().lists && !taken_record && rule_.role != FieldRole::varints &&
               rule_.role != FieldRole::doubles && rule_.role != FieldRole::slot_ids) {
        count(1);
    }
    switch (rule_.role) {
        case FieldRole::unknown:
        case FieldRole::kept:
            if (length == 0) return field_done();
            body(length, true);
            follow_text();
            return;
        case FieldRole::varints:
        case FieldRole::doubles:
            if (length == 0) return drop_field();
            if (frame().lists) return packed_in_lists(length);
            body(length, true);
            body_packed_ = true;
            return;
        case FieldRole::short_text:
            if (length <= rule_.longest) {
                body(length, true);
                follow_text();
                return;
            }
            body(length, false);
            body_long_text_ = true;
            body_text_ = true;
            text_ = {};
            text_length_at_ = varint_at_;
            text_length_width_ = varint_width_;
            return;
        case FieldRole::message:
            if (length != 0) return open_frame(rule_, length);
            if (taking()) return take_record(write_, false);
            return field_done();
        case FieldRole::slot_ids:
            if (length == 0) return drop_field();
            body_left_ = length;
            stage_ = Stage::ids;
            return;
        case FieldRole::slot_names:
            if (frame().watch->drop_name(rule_.list, length == 0)) return drop_field();
            return body(length, true);
    }
}

// ---------------------------------------------------------------- bounded lists

void StreamFilter::count(std::uint64_t n) noexcept { frame().lists->count(number_, n); }

std::uint64_t StreamFilter::holdable(std::uint64_t n, std::uint64_t size) {
    MessageLists& l = *frame().lists;
    const std::uint64_t justified = std::min(n, l.justified(number_));
    if (justified == n || !l.margin_adds(number_)) return justified;
    const std::uint64_t more = std::min(n - justified, margin_left_ / std::max<std::uint64_t>(size, 1));
    margin_left_ -= more * size;
    return justified + more;
}

bool StreamFilter::hold_element(std::uint64_t size) {
    const bool held = holdable(1, size) == 1;
    frame().lists->take(number_, 1, held ? 1 : 0);
    left_out_any_ |= !held;
    return held;
}

void StreamFilter::packed_in_lists(std::uint64_t length) {
    body(length, true);
    body_packed_ = true;
    MessageLists& l = *frame().lists;
    const bool doubles = rule_.role == FieldRole::doubles;
    if (rule_.bounds == 0 || (!doubles && length <= l.justified(number_))) {
        // Every value is held (a varint takes a byte at least).
        if (doubles) l.count(number_, length / 8);
        else body_counts_varints_ = true;
        return;
    }
    if (!doubles) {
        start_cut(0, 0);
        stage_ = Stage::cut;
        cut_rest_ = CutRest::values;
        cut_run_size_ = 0;
        return;
    }
    // A value past the end stays in part (its reader reads it on past the
    // record, as before).
    const std::uint64_t n = length / 8;
    const std::uint64_t held = holdable(n, 8);
    l.take(number_, n, held);
    if (held == n) return;
    left_out_any_ = true;
    start_cut(8 * held, length % 8);
}

void StreamFilter::start_cut(std::uint64_t first, std::uint64_t last) noexcept {
    body_cut_ = true;
    cut_first_ = first;
    cut_last_ = last;
    cut_kept_ = 0;
    cut_length_at_ = varint_at_;
    cut_length_width_ = varint_width_;
}

bool StreamFilter::cut_holds() {
    switch (cut_rest_) {
        case CutRest::keep: return true;
        case CutRest::pass: return false;
        case CutRest::values: break;
    }
    if (cut_run_size_ == 0) cut_holding_ = holdable(1, wire::max_varint_size) == 1;  // a value starts
    return cut_holding_;
}

void StreamFilter::cut_byte(std::uint8_t byte) {
    if (cut_rest_ == CutRest::values) {
        if (!cut_holding_) cut_run_[cut_run_size_] = byte;
        ++cut_run_size_;
        if (cut_run_size_ == wire::max_varint_size && byte > 1) {
            // A value past ten bytes or 64 bits: its reader fails on it,
            // whatever follows, so it stays and nothing after it counts.
            if (!cut_holding_) emit(cut_run_, cut_run_size_);
            cut_rest_ = cut_holding_ ? CutRest::keep : CutRest::pass;
        } else if (byte < 0x80) {
            frame().lists->take(number_, 1, cut_holding_ ? 1 : 0);
            left_out_any_ |= !cut_holding_;
            cut_run_size_ = 0;
        }
    }
    if (body_left_ == 0) cut_done();
}

void StreamFilter::emit(const std::uint8_t* bytes, unsigned n) noexcept {
    std::memcpy(out_.data() + write_, bytes, n);
    write_ += n;
    dropped_ -= n;
    cut_kept_ += n;
}

void StreamFilter::cut_done() {
    // A last value left out that runs past the record stays: its reader
    // reads it on into what follows, as before.
    if (stage_ == Stage::cut && cut_rest_ == CutRest::values && cut_run_size_ != 0 && !cut_holding_)
        emit(cut_run_, cut_run_size_);
    write_padded_varint(out_.data() + cut_length_at_, cut_length_width_, cut_kept_);
    body_cut_ = false;
    if (cut_kept_ == 0) return drop_field();
    stage_ = Stage::body;
    packed_done();
}

void StreamFilter::left_out_done() {
    left_out_ = false;
    if (!body_text_ || text_.valid()) return drop_field();
    long_text_done();  // no UTF-8, which its reader refuses: it stays, as one byte that is none
}

void StreamFilter::open_frame(const FieldRule& rule, std::uint64_t length) {
    const Frame& parent = frame();
    auto f = std::make_unique<Frame>(Frame{rule.inner, walked_ + length,
                                           rule.in_place ? parent.groups_allowed - 1 : wire::recursion_limit,
                                           !rule.in_place});
    f->length_at = varint_at_;
    f->length_width = varint_width_;
    f->length = length;
    f->dropped_before = dropped_;
    f->field_at = field_at_;
    f->number = number_;
    if (watches_slots(*rule.inner)) f->watch = std::make_unique<EnvironmentWatch>();
    attach_lists(*f);
    frames_.push_back(std::move(f));
    stage_ = Stage::key;
    // Records are taken out of one message only: which of two a reader
    // keeps is not known while they stream.
    if (taken_ != nullptr && taken_->parent == rule.inner && ++taken_parents_ > 1) declined_ = true;
}

void StreamFilter::spoil() noexcept {
    frame().spoiled = true;
    // The records taken from a message that its reader refuses are no use.
    if (taken_ != nullptr && frame().layout == taken_->parent) declined_ = true;
}

bool StreamFilter::taking() const noexcept {
    return taken_ != nullptr && frames_.back()->layout == taken_->parent && number_ == taken_->number;
}

void StreamFilter::take_record(std::size_t content_at, bool spoiled) {
    const Taken taken =
        spoiled ? Taken::refused : taken_->take(ByteView(out_.data() + content_at, write_ - content_at));
    if (taken == Taken::refused) {
        declined_ = true;
        return;
    }
    if (frame().lists) frame().lists->taken(number_, taken == Taken::held);
    drop_field();
}

void StreamFilter::rewrite_lengths() noexcept {
    for (std::size_t i = 1; i < frames_.size(); ++i) {
        const Frame& f = *frames_[i];
        write_padded_varint(out_.data() + f.length_at, f.length_width, f.length - (dropped_ - f.dropped_before));
    }
}

void StreamFilter::close_frame() {
    rewrite_lengths();
    std::optional<SerError> contradiction;
    if (frame().watch && !frame().spoiled) contradiction = frame().watch->finish();
    lists_done(frame());
    field_at_ = frame().field_at;
    number_ = frame().number;
    wire_ = static_cast<std::uint8_t>(wire::WireType::length_delimited);
    const std::size_t content_at = frame().length_at + frame().length_width;
    const bool spoiled = frame().spoiled;
    frames_.pop_back();
    reset_field();
    if (contradiction) {
        contradiction_ = std::move(contradiction);
        return;
    }
    if (taking()) return take_record(content_at, spoiled);
    field_done();  // the record, a field of its parent, is whole
}

void StreamFilter::broken(std::uint64_t keep) {
    // The innermost record that a reader of its own reads fails here; no
    // reader of the payload reads past it. Without one, the payload fails.
    // The records read in place inside it keep the lengths of what they kept.
    rewrite_lengths();
    for (std::size_t i = frames_.size(); i-- > 1;) {
        if (!frames_[i]->own_reader) continue;
        frames_.resize(i + 1);
        reset_field();
        spoil();
        stage_ = Stage::spoiled;
        spoiled_kept_ = keep;
        return;
    }
    refused_ = true;
}

void StreamFilter::follow_text() noexcept {
    // Whether a text that reads its last occurrence is UTF-8 decides
    // whether it may go when another follows.
    if (!rule_.text || rule_.single < 0) return;
    body_text_ = true;
    text_ = {};
}

void StreamFilter::long_text_done() {
    // The text went by; its place (one byte at least, since this piece held
    // its end) takes the empty text or one byte that is no UTF-8.
    const std::uint64_t length = text_.valid() ? 0 : 1;
    if (length != 0) {
        out_[write_++] = 0xFF;
        --dropped_;
    }
    write_padded_varint(out_.data() + text_length_at_, text_length_width_, length);
    field_done();
}

void StreamFilter::packed_done() {
    const bool runs_past = stage_ == Stage::ids ? varint_bytes_ != 0
                           : rule_.role == FieldRole::doubles ? body_length_ % 8 != 0
                                                              : out_[write_ - 1] >= 0x80;
    if (runs_past) return broken(read_past);
    field_done();
}

std::size_t StreamFilter::feed(std::span<std::uint8_t> out, std::size_t from) {
    out_ = out;
    write_ = from;
    std::size_t read = from;
    const std::size_t end = out.size();
    const auto keep = [&](std::size_t n) {
        if (write_ != read) std::memmove(out.data() + write_, out.data() + read, n);
        write_ += n;
        read += n;
        walked_ += n;
    };
    const auto pass = [&](std::size_t n) {
        read += n;
        walked_ += n;
        dropped_ += n;
    };
    // A record closes as soon as its last byte is walked, also at the end of a piece.
    while (!stopped()) {
        if (frames_.size() > 1 && walked_ == *frame().end) {
            // A record ends: a field cut by its end is a break (its reader
            // fails on it); the record closes either way.
            if (stage_ != Stage::key || varint_bytes_ != 0 || unknown_at_) {
                if (!frame().own_reader) {
                    broken();
                    continue;
                }
                spoil();
            }
            close_frame();
            continue;
        }
        if (read == end) break;
        if (stage_ == Stage::spoiled) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - read, *frame().end - walked_));
            const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, spoiled_kept_));
            keep(kept);
            pass(n - kept);
            spoiled_kept_ -= kept;
            continue;
        }
        if (stage_ == Stage::body) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, end - read));
            if (body_text_) text_.feed(ByteView(out.data() + read, n));
            if (body_counts_varints_) {
                const auto values = std::count_if(out.data() + read, out.data() + read + n,
                                                  [](std::uint8_t b) { return b < 0x80; });
                count(static_cast<std::uint64_t>(values));
            }
            if (body_cut_) {
                // Kept up to cut_first_, then passed but for the last cut_last_ bytes.
                std::uint64_t at = body_length_ - body_left_;
                std::size_t todo = n;
                const auto zone = [&](std::uint64_t upto) {
                    return static_cast<std::size_t>(std::min<std::uint64_t>(todo, upto > at ? upto - at : 0));
                };
                const std::size_t first = zone(cut_first_);
                keep(first);
                at += first;
                todo -= first;
                const std::size_t middle = zone(body_length_ - cut_last_);
                pass(middle);
                todo -= middle;
                keep(todo);
                cut_kept_ += first + todo;
            } else if (body_kept_) {
                keep(n);
            } else {
                pass(n);
            }
            body_left_ -= n;
            if (body_left_ != 0) continue;
            if (body_cut_) cut_done();
            else if (left_out_) left_out_done();
            else if (body_packed_) packed_done();
            else if (body_long_text_) long_text_done();
            else field_done();
            continue;
        }
        if (stage_ == Stage::cut) {
            const std::uint8_t byte = out[read];
            --body_left_;
            if (cut_holds()) {
                keep(1);
                ++cut_kept_;
            } else {
                pass(1);
            }
            cut_byte(byte);
            continue;
        }
        if (stage_ == Stage::ids && varint_bytes_ == 0) {
            // The whole varints of a run of slot ids at once; a varint cut by
            // the piece or the record, or a bad one, goes byte by byte below.
            std::uint64_t room = std::min<std::uint64_t>(body_left_, end - read);
            if (frames_.size() > 1) room = std::min<std::uint64_t>(room, *frame().end - walked_);
            const std::uint8_t* const run = out.data() + read;
            const std::uint8_t* const run_end = run + static_cast<std::size_t>(room);
            EnvironmentWatch& watch = *frame().watch;
            const std::uint8_t* pos = run;
            std::uint64_t ids = 0;
            std::uint64_t value = 0;
            while (pos < run_end && wire::decode_varint(pos, run_end, value)) {
                ++ids;
                if (auto twice = watch.id(rule_.list, value)) {
                    contradiction_ = std::move(twice);
                    break;
                }
            }
            if (const auto used = static_cast<std::size_t>(pos - run); used != 0) {
                keep(used);
                body_left_ -= used;
                if (frame().lists) count(ids);
                if (!contradiction_ && body_left_ == 0) field_done();
                continue;
            }
        }
        const std::uint8_t byte = out[read];
        keep(1);
        if (stage_ == Stage::ids) --body_left_;
        if (!varint_byte(byte)) {
            if (stage_ == Stage::ids && body_left_ == 0 && !stopped()) packed_done();  // a varint cut by its record
            continue;
        }
        const std::uint64_t value = varint_;
        varint_width_ = varint_bytes_;
        varint_ = 0;
        varint_bytes_ = 0;
        switch (stage_) {
            case Stage::key: on_key(value); break;
            case Stage::value: on_value(value); break;
            case Stage::length: on_length(value); break;
            case Stage::ids:
                if (frame().lists) count(1);
                if (auto twice = frame().watch->id(rule_.list, value)) contradiction_ = std::move(twice);
                else if (body_left_ == 0) field_done();
                break;
            case Stage::body:
            case Stage::spoiled:
            case Stage::cut: break;
        }
    }
    // Stopped: the rest of the piece stays as it came.
    if (read < end) keep(end - read);
    rewrite_lengths();
    return write_;
}

}  // namespace orvane::ser
