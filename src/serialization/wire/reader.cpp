/*
 * Reads a message field by field from a window that slides over a source, and records the first
 * failure instead of throwing. The caller loops on next, which takes a key and passes over fields
 * the lookup does not know, then calls the value method for that field. Positions are carried
 * across window moves as absolute offsets, because advance may put the bytes elsewhere. Nested
 * readers move the parent's cursor, so a record opened by begin_nested has to be closed by
 * end_nested or end_own before the parent goes on.
 */
#include "serialization/wire/reader.hpp"

#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

#include "core/util/interrupt.hpp"
#include "serialization/wire/utf8.hpp"
#include "serialization/wire/varint.hpp"

namespace orvane::ser::wire {

namespace {

/// Where reads may go: the end of the source.
constexpr std::uint64_t kSourceEnd = UINT64_MAX;

/// The position of the last byte below 0x80 in [begin, end), plus one: the
/// end of the whole varints that start at `begin`; `begin` when none ends.
const std::uint8_t* end_of_whole_varints(const std::uint8_t* begin, const std::uint8_t* end) noexcept {
    while (end != begin && end[-1] >= 0x80) --end;
    return end;
}

}  // namespace

// Each byte below 0x80 ends one varint: for 96 01 05 (hex) and n = 1 the result points at 05.
// Nothing checks the end of the run, so n must not exceed the varints whole in it.
const std::uint8_t* after_varints(ByteView run, std::size_t n) noexcept {
    const std::uint8_t* p = run.data();
    for (; n != 0; ++p) n -= (*p < 0x80) ? 1 : 0;
    return p;
}

ReaderCore::ReaderCore(Input input, std::string_view message, FieldLookup fields) noexcept
    : whole_(input.present),
      own_cursor_{&whole_, input.present.data()},
      cur_(&own_cursor_),
      state_(&own_),
      src_(&whole_),
      limit_(kSourceEnd),
      read_end_(kSourceEnd),
      message_(message),
      fields_(fields),
      depth_(recursion_limit) {}

ReaderCore::ReaderCore(Source& source, std::string_view message, FieldLookup fields) noexcept
    : whole_(ByteView()),
      own_cursor_{&source, source.begin()},
      cur_(&own_cursor_),
      state_(&own_),
      src_(&source),
      limit_(kSourceEnd),
      read_end_(kSourceEnd),
      message_(message),
      fields_(fields),
      depth_(recursion_limit) {}

// With `own` the nested reader keeps its errors to itself and cannot read past the record. Without
// it, the reader shares the parent's error state and may read up to the parent's read_end_, so
// that a value crossing `limit` is read whole and end_nested can then report the overrun.
ReaderCore::ReaderCore(ReaderCore& parent, std::uint64_t limit, bool own, std::string_view message,
                       FieldLookup fields) noexcept
    : whole_(ByteView()),
      own_cursor_{nullptr, nullptr},
      cur_(parent.cur_),
      state_(own ? &own_ : parent.state_),
      src_(parent.src_),
      limit_(limit),
      read_end_(own ? limit : parent.read_end_),
      record_(own ? std::optional<std::uint64_t>(limit - parent.offset()) : std::nullopt),
      message_(message),
      fields_(fields),
      depth_(parent.depth_ - 1) {}

// Reads a held record with a cursor and error state of its own, leaving the position of `whole`
// alone. The place becomes a pointer into the present window, hence the need for views that stay.
ReaderCore::ReaderCore(const ReaderCore& whole, const RecordPlace& place, std::string_view message,
                       FieldLookup fields) noexcept
    : whole_(ByteView()),
      own_cursor_{whole.src_, whole.src_->begin() + (place.offset - whole.src_->offset())},
      cur_(&own_cursor_),
      state_(&own_),
      src_(whole.src_),
      limit_(place.offset + place.length),
      read_end_(limit_),
      record_(place.length),
      message_(message),
      fields_(fields),
      depth_(place.depth) {
    assert(whole.views_stay());
}

// ---------------------------------------------------------------- the window

std::uint64_t ReaderCore::offset() const noexcept {
    return src_->offset() + static_cast<std::uint64_t>(cur_->pos - src_->begin());
}

const std::uint8_t* ReaderCore::read_stop() const noexcept {
    if (read_end_ >= src_->end_offset()) return src_->end();
    return src_->begin() + (read_end_ - src_->offset());
}

const std::uint8_t* ReaderCore::fields_stop() const noexcept {
    const std::uint64_t end = std::min(limit_, read_end_);
    if (end >= src_->end_offset()) return src_->end();
    return src_->begin() + (end - src_->offset());
}

// True when no byte can be added behind read_stop. A shortage of bytes is then a real end of the
// input and not a reason to call advance.
bool ReaderCore::stop_is_final() const noexcept { return read_end_ <= src_->end_offset() || src_->reaches_end(); }

std::optional<std::uint64_t> ReaderCore::left() const noexcept {
    // A message nested in a record ends where the record does, whether or
    // not the window has come that far.
    if (read_end_ != kSourceEnd) return read_end_ > offset() ? read_end_ - offset() : 0;
    if (!stop_is_final()) return std::nullopt;
    return static_cast<std::uint64_t>(read_stop() - cur_->pos);
}

// Compared by subtraction so that offset() + length cannot wrap in the callers: at offset 10 a
// length of UINT64_MAX - 5 is refused. When the rest is unknown the length is let through, so
// callers still have to handle an early end.
bool ReaderCore::fits(std::uint64_t length) const noexcept {
    if (length > UINT64_MAX - offset()) return false;  // past any input
    const auto rest = left();
    return !rest || length <= *rest;
}

// True does not promise n bytes: it also comes back when the input ends sooner, so callers check
// present() afterwards. False means that the source failed and the error is recorded.
bool ReaderCore::need(std::size_t n) {
    if (present() >= n || stop_is_final()) return true;
    const std::uint64_t at = offset();
    if (!src_->advance(cur_->pos, n)) {
        fail(DecodeError(DecodeErr::source_failed));
        return false;
    }
    cur_->pos = src_->begin() + (at - src_->offset());
    return true;
}

// Drops one window after another until `target` lies in the present one, so a long value is passed
// without being held. When the input ends first it returns false with the cursor at the end and
// records no error; that one is left to the caller.
bool ReaderCore::pass_to(std::uint64_t target) {
    for (;;) {
        const std::uint64_t at = offset();
        const std::uint64_t window_end = src_->end_offset();
        if (target <= window_end) {
            cur_->pos = src_->begin() + (target - src_->offset());
            return true;
        }
        if (src_->reaches_end()) {
            cur_->pos = src_->end();
            return false;
        }
        // Nothing of the window is needed any more: the next piece in its place.
        if (!src_->advance(src_->end(), 1)) {
            fail(DecodeError(DecodeErr::source_failed));
            return false;
        }
        cur_->pos = src_->begin();
        if (stop_asked(work::kElement * static_cast<std::size_t>(window_end - at))) [[unlikely]]
            return false;
    }
}

// ---------------------------------------------------------------- failures

void ReaderCore::fail(DecodeError error) {
    // The first error stands. Callers rely on this: after varint_at has recorded a failed source,
    // their own bad_varint changes nothing.
    if (!state_->error) state_->error.emplace(std::move(error));
}

void ReaderCore::fail_field(DecodeError error) {
    if (state_->error) return;
    error.push_field(message_, name_of(number_));
    state_->error.emplace(std::move(error));
}

// ---------------------------------------------------------------- keys

bool ReaderCore::varint_at(std::uint64_t& out) {
    // Asks for the longest possible varint so that the window's edge cannot cut it. Fewer bytes
    // will do at the end of the input, since decode_varint is bounded by read_stop.
    if (present() < max_varint_size && !need(max_varint_size)) return false;
    return decode_varint(cur_->pos, read_stop(), out);
}

// The low three bits are the wire type, the rest the field number: key 0x1A gives type 2 and
// number 3. The order of the checks settles which error is given when several apply: key 7 fails
// for its type 7, not for its number 0.
bool ReaderCore::read_key(std::uint32_t& number, WireType& type) {
    std::uint64_t key = 0;
    if (!varint_at(key)) {
        fail(bad_varint());
        return false;
    }
    if (key > std::numeric_limits<std::uint32_t>::max()) {
        fail(DecodeError(DecodeErr::invalid_key_value, key));
        return false;
    }
    const std::uint64_t wire = key & 0x07;
    if (wire > 5) {
        fail(DecodeError(DecodeErr::invalid_wire_type_value, wire));
        return false;
    }
    number = static_cast<std::uint32_t>(key >> 3);
    if (number == 0) {
        fail(DecodeError(DecodeErr::invalid_tag_value));
        return false;
    }
    type = static_cast<WireType>(wire);
    return true;
}

bool ReaderCore::next() {
    for (;;) {
        if (!active()) return false;
        if (stop_asked(work::kValue)) [[unlikely]]
            return false;
        // Tested with >= because a value of a nested message may have run past limit_; end_nested
        // reports that afterwards.
        if (offset() >= limit_) return false;
        if (cur_->pos == read_stop()) {
            // The end of the window: the end of the message, or more to come.
            if (!need(1)) return false;
            if (cur_->pos == read_stop()) return false;
        }
        if (!read_key(number_, wire_type_)) return false;
        if (fields_(number_) != nullptr) return true;
        skip();
    }
}

std::string_view ReaderCore::name_of(std::uint32_t number) const noexcept {
    const FieldInfo* info = fields_(number);
    return info != nullptr ? info->name : std::string_view("?");
}

// Takes the key only on an exact match of its bytes and otherwise leaves the cursor where it was.
// A key that would cross limit_ is turned down before more input is asked for, and tested again
// below because bytes past limit_ may already be in the window.
bool ReaderCore::next_key_is(const std::uint8_t* key, std::size_t size) {
    if (present() < size) {
        if (offset() + size > limit_ || !need(size) || present() < size) return false;
    }
    if (std::memcmp(cur_->pos, key, size) != 0 || offset() + size > limit_) return false;
    cur_->pos += size;
    return true;
}

// ---------------------------------------------------------------- skipping

void ReaderCore::skip() {
    if (active()) skip_field(number_, wire_type_, depth_);
}

// The contents of a record are not examined, since its length says where it ends. A group has no
// length, so it is walked key by key until the end key with its own number, each level taking one
// from `depth`.
bool ReaderCore::skip_field(std::uint32_t number, WireType type, int depth) {
    if (depth <= 0) {
        fail(DecodeError(DecodeErr::recursion_limit_reached));
        return false;
    }
    std::uint64_t length = 0;
    switch (type) {
        case WireType::varint: {
            std::uint64_t ignored = 0;
            if (!varint_at(ignored)) {
                fail(bad_varint());
                return false;
            }
            return true;
        }
        case WireType::sixty_four_bit: length = 8; break;
        case WireType::thirty_two_bit: length = 4; break;
        case WireType::length_delimited:
            if (!varint_at(length)) {
                fail(bad_varint());
                return false;
            }
            break;
        case WireType::start_group:
            // Depth is bounded by `depth`, so the recursion stays shallow.
            for (;;) {
                std::uint32_t inner_number = 0;
                WireType inner_type = WireType::varint;
                if (!read_key(inner_number, inner_type)) return false;
                if (inner_type == WireType::end_group) {
                    if (inner_number != number) {
                        fail(DecodeError(DecodeErr::unexpected_end_group_tag));
                        return false;
                    }
                    return true;
                }
                if (!skip_field(inner_number, inner_type, depth - 1)) return false;
            }
        case WireType::end_group:
            fail(DecodeError(DecodeErr::unexpected_end_group_tag));
            return false;
    }
    if (!fits(length)) {
        fail(DecodeError(DecodeErr::buffer_underflow));
        return false;
    }
    if (stop_asked(work::kElement * static_cast<std::size_t>(std::min<std::uint64_t>(length, SIZE_MAX)))) [[unlikely]]
        return false;
    // Nothing is read inside: the bytes stream past unless the input ends first.
    const std::uint64_t target = offset() + length;
    if (pass_to(std::min(target, read_end_)) && target <= read_end_) return true;
    fail(DecodeError(DecodeErr::buffer_underflow));
    return false;
}

// Notes where the record lies and passes over it, so that a reader can be built on the place
// later. The depth stored is one less, as for a message read on the spot, so the recursion limit
// holds there too.
std::optional<RecordPlace> ReaderCore::hold_record() {
    assert(views_stay());
    const std::optional<std::uint64_t> limit = begin_nested();
    if (!limit) return std::nullopt;
    const RecordPlace place{offset(), *limit - offset(), depth_ - 1};
    end_own(*limit);
    if (!active()) return std::nullopt;
    return place;
}

// ---------------------------------------------------------------- value primitives

bool ReaderCore::expect(WireType expected) {
    // A reader reads each field as its description says (a packed one also one by one).
    assert(fields_(number_) == nullptr || fields_(number_)->kind == FieldKind::packed ||
           written_as(fields_(number_)->kind) == expected);
    if (wire_type_ == expected) return true;
    fail_field(DecodeError::wrong_wire_type(wire_type_, expected));
    return false;
}

bool ReaderCore::field_varint(std::uint64_t& out) {
    if (varint_at(out)) return true;
    fail_field(bad_varint());
    return false;
}

bool ReaderCore::field_fixed64(std::uint64_t& out) {
    if (!need(8)) return false;
    if (present() < 8) {
        fail_field(DecodeError(DecodeErr::buffer_underflow));
        return false;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(cur_->pos[i]) << (8 * i);
    cur_->pos += 8;
    out = v;
    return true;
}

// Comes before a length is used: begin_record counts on it when it adds the length to the offset.
// The work is charged in advance, from the declared length.
bool ReaderCore::admits(std::uint64_t length) {
    if (!fits(length)) {
        fail_field(DecodeError(DecodeErr::buffer_underflow));
        return false;
    }
    if (stop_asked(work::kElement * static_cast<std::size_t>(std::min<std::uint64_t>(length, SIZE_MAX)))) [[unlikely]]
        return false;
    return true;
}

bool ReaderCore::present_record(std::uint64_t length, ByteView& out) {
    if (!admits(length)) return false;
    if (length > SIZE_MAX || !need(static_cast<std::size_t>(length))) {
        if (active()) fail_field(DecodeError(DecodeErr::buffer_underflow));
        return false;
    }
    if (present() < length) {
        fail_field(DecodeError(DecodeErr::buffer_underflow));
        return false;
    }
    out = ByteView(cur_->pos, static_cast<std::size_t>(length));
    return true;
}

bool ReaderCore::field_record(ByteView& out) {
    if (!expect(WireType::length_delimited)) return false;
    std::uint64_t length = 0;
    if (!field_varint(length) || !present_record(length, out)) return false;
    cur_->pos += length;
    return true;
}

std::optional<std::uint64_t> ReaderCore::begin_record() {
    std::uint64_t length = 0;
    if (!field_varint(length) || !admits(length)) return std::nullopt;
    return offset() + length;
}

// Decides between two errors when the contents of a record are bad. The rest of the record is
// passed over first, and if the input ends before it does, buffer_underflow takes the place of
// `inner`: so it is with 100 bytes declared, 40 arriving and a bad varint at the tenth.
void ReaderCore::settle_record(std::uint64_t limit, DecodeError inner) {
    if (offset() < limit && !pass_to(limit)) {
        if (active()) fail_field(DecodeError(DecodeErr::buffer_underflow));
        return;
    }
    fail_field(std::move(inner));
}

// Hands the values on in runs as long as the window allows, so `take` may be called many times for
// one record. `greedy` is offered a run first and returns the number of bytes it used, where 0
// leaves the run to the code after it. Values before a bad one have been handed on when the error
// is recorded.
void ReaderCore::packed_varints(std::uint64_t limit, FunctionRef<void(ByteView, std::size_t)> take,
                                std::optional<FunctionRef<std::size_t(ByteView)>> greedy) {
    for (;;) {
        const std::uint64_t at = offset();
        if (at >= limit) return;
        // The varints whole inside the window and the record, handed on at once.
        const std::uint8_t* const pos = cur_->pos;
        const std::uint8_t* const stop = read_stop();
        const std::uint8_t* const chunk_end =
            limit - at < static_cast<std::uint64_t>(stop - pos) ? pos + (limit - at) : stop;
        // Leaves out a varint that goes on beyond the chunk: of 96 01 05 80 (hex) the first three
        // bytes form the run, holding 150 and 5, and 80 waits for the next round.
        const std::uint8_t* const run_end = end_of_whole_varints(pos, chunk_end);
        if (run_end != pos) {
            const ByteView run(pos, static_cast<std::size_t>(run_end - pos));
            if (greedy) {
                if (const std::size_t used = (*greedy)(run); used != 0) {
                    cur_->pos += used;
                    continue;
                }
            }
            if (const auto count = count_varints(run)) {
                take(run, *count);
                cur_->pos = run_end;
                continue;
            }
            // Not plainly well formed: one by one, for the exact failure. Each
            // varint that starts in the run ends in it or fails.
            std::uint64_t v = 0;
            const std::uint8_t* p = pos;
            std::size_t count = 0;
            while (p < run_end && decode_varint(p, run_end, v)) ++count;
            if (count != 0) take(ByteView(pos, static_cast<std::size_t>(p - pos)), count);
            cur_->pos = p;
            if (p < run_end) return settle_record(limit, bad_varint());
            continue;
        }
        // A varint that the window or the record's end cuts: read against the input's end.
        std::uint64_t v = 0;
        if (!varint_at(v)) {
            if (active()) settle_record(limit, bad_varint());
            return;
        }
        // The cursor is past the varint already, so its value is written out again as a run of
        // one. The buffer lasts only for this round, unlike the bytes of the window.
        std::uint8_t bytes[max_varint_size];
        take(ByteView(bytes, static_cast<std::size_t>(write_varint(bytes, v) - bytes)), 1);
        if (offset() > limit) return fail_field(DecodeError(DecodeErr::delimited_length_exceeded));
    }
}

// With 20 bytes left in the record and 13 in the window, one value is taken at once and the second
// after need(8) has brought more bytes. The last four bytes begin a value that crosses the
// record's end: it is read whole, handed on, and then reported as delimited_length_exceeded.
void ReaderCore::packed_doubles(std::uint64_t limit, FunctionRef<void(const std::uint8_t*, std::size_t)> take) {
    for (;;) {
        const std::uint64_t at = offset();
        if (at >= limit) return;
        const std::uint8_t* const pos = cur_->pos;
        const auto in_window = static_cast<std::uint64_t>(read_stop() - pos);
        const auto whole = static_cast<std::size_t>(std::min(limit - at, in_window) / 8);
        if (whole != 0) {
            take(pos, whole);
            cur_->pos += 8 * whole;
            continue;
        }
        if (!need(8)) return;
        if (limit - at >= 8) {
            // The window cut a value of the record: the record runs past the input unless more came.
            if (present() < 8) return settle_record(limit, DecodeError(DecodeErr::buffer_underflow));
            continue;
        }
        // The last value runs past the record: read against the input's end.
        std::uint64_t bits = 0;
        if (!field_fixed64(bits)) return;
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        take(bytes, 1);
        return fail_field(DecodeError(DecodeErr::delimited_length_exceeded));
    }
}

// The cursor must not be past `limit`, or the subtraction would wrap. An empty record returns
// without a call of `take`, and pieces handed on before an early end are not taken back.
void ReaderCore::record_pieces(std::uint64_t limit, FunctionRef<void(const std::uint8_t*, std::size_t)> take) {
    for (;;) {
        const std::uint64_t at = offset();
        const auto piece = static_cast<std::size_t>(
            std::min<std::uint64_t>(limit - at, static_cast<std::uint64_t>(read_stop() - cur_->pos)));
        if (piece != 0) take(cur_->pos, piece);
        cur_->pos += piece;
        if (offset() == limit) return;
        if (!need(1)) return;
        if (present() == 0) return settle_record(limit, DecodeError(DecodeErr::buffer_underflow));
    }
}

void ReaderCore::record_pieces(FunctionRef<void(const std::uint8_t*, std::size_t)> take) {
    if (!active() || !expect(WireType::length_delimited)) return;
    if (const std::optional<std::uint64_t> limit = begin_record()) record_pieces(*limit, take);
}

// The depth is checked before the length is read, so at the limit even an empty nested message
// fails. The result is the absolute end of the record, which the closing call needs again.
std::optional<std::uint64_t> ReaderCore::begin_nested() {
    if (!active() || !expect(WireType::length_delimited)) return std::nullopt;
    if (depth_ <= 0) {
        fail_field(DecodeError(DecodeErr::recursion_limit_reached));
        return std::nullopt;
    }
    return begin_record();
}

// Call it once the nested reader has finished. An error for which ends_all holds goes out
// unchanged; others get this field's name, so the path grows from the innermost field outwards.
void ReaderCore::end_nested(std::uint64_t limit) {
    if (state_->error) {
        if (state_->error->ends_all()) return;
        // The failure came out of the nested message: a record that runs
        // past the input fails so instead; else name the field that held it.
        if (offset() < limit) {
            // Taken out while pass_to runs, because fail and fail_field keep an error that is
            // already there: an underflow or a failed source met on the way could not replace it.
            DecodeError inner = std::move(*state_->error);
            state_->error.reset();
            if (!pass_to(limit)) {
                if (active()) fail_field(DecodeError(DecodeErr::buffer_underflow));
                return;
            }
            state_->error.emplace(std::move(inner));
        }
        state_->error->push_field(message_, name_of(number_));
        return;
    }
    // Fields stop short of the record's end only where the input ends.
    if (offset() < limit) return fail_field(DecodeError(DecodeErr::buffer_underflow));
    if (offset() != limit) fail_field(DecodeError(DecodeErr::delimited_length_exceeded));
}

// Closes a record read with a state of its own. Whatever that reader left unread is passed over,
// so the parent goes on at the next field; the nested error is not looked at here.
void ReaderCore::end_own(std::uint64_t limit) {
    if (!active()) return;
    if (offset() < limit && !pass_to(limit) && active()) fail_field(DecodeError(DecodeErr::buffer_underflow));
}

// ---------------------------------------------------------------- single values

void ReaderCore::uint64(std::uint64_t& out) {
    // The value goes through a local, so `out` keeps what it had when the read fails.
    std::uint64_t v = 0;
    if (active() && expect(WireType::varint) && field_varint(v)) out = v;
}

void ReaderCore::uint32(std::uint32_t& out) {
    std::uint64_t v = 0;
    if (active() && expect(WireType::varint) && field_varint(v)) out = static_cast<std::uint32_t>(v);
}

void ReaderCore::int64(std::int64_t& out) {
    std::uint64_t v = 0;
    if (active() && expect(WireType::varint) && field_varint(v)) out = static_cast<std::int64_t>(v);
}

// Keeps the low 32 bits, so a negative value stored as ten bytes comes back right: all 64 bits set
// gives -1.
void ReaderCore::int32(std::int32_t& out) {
    std::uint64_t v = 0;
    if (active() && expect(WireType::varint) && field_varint(v)) {
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
}

void ReaderCore::boolean(bool& out) {
    std::uint64_t v = 0;
    if (active() && expect(WireType::varint) && field_varint(v)) out = v != 0;
}

void ReaderCore::real(double& out) {
    std::uint64_t bits = 0;
    if (active() && expect(WireType::sixty_four_bit) && field_fixed64(bits)) out = std::bit_cast<double>(bits);
}

void ReaderCore::bytes(ByteView& out) {
    ByteView record;
    if (active() && field_record(record)) out = record;
}

void ReaderCore::bytes(Bytes& out) {
    ByteView record;
    if (active() && field_record(record)) out.assign(record.begin(), record.end());
}

void ReaderCore::string(std::string_view& out) {
    std::uint64_t length = 0;
    std::string_view text;
    if (active() && expect(WireType::length_delimited) && field_varint(length) && held_text(length, text)) out = text;
}

void ReaderCore::string(std::string& out) {
    std::string_view text;
    string(text);
    if (!failed()) out.assign(text);
}

// The length is settled before the UTF-8 check, so a text that runs past the input fails with
// buffer_underflow whatever its bytes are.
bool ReaderCore::held_text(std::uint64_t length, std::string_view& out) {
    ByteView record;
    if (!present_record(length, record)) return false;
    if (!is_valid_utf8(record)) {
        fail_field(DecodeError(DecodeErr::invalid_utf8));
        return false;
    }
    cur_->pos += length;
    out = std::string_view(reinterpret_cast<const char*>(record.data()), record.size());
    return true;
}

// Checks a text without holding it whole. Utf8Stream carries its state from piece to piece, and
// its verdict is asked for only after the last one, so an early end of the input is reported ahead
// of invalid_utf8.
void ReaderCore::pass_text(std::uint64_t length) {
    if (!admits(length)) return;
    const std::uint64_t limit = offset() + length;
    Utf8Stream text;
    for (;;) {
        const std::uint64_t at = offset();
        const auto piece = static_cast<std::size_t>(
            std::min<std::uint64_t>(limit - at, static_cast<std::uint64_t>(read_stop() - cur_->pos)));
        text.feed(ByteView(cur_->pos, piece));
        cur_->pos += piece;
        if (offset() == limit) break;
        if (!need(1)) return;
        if (present() == 0) {
            fail_field(DecodeError(DecodeErr::buffer_underflow));
            return;
        }
    }
    if (!text.valid()) fail_field(DecodeError(DecodeErr::invalid_utf8));
}

// A text longer than `longest` is no failure in itself: with a limit of 16, a valid text of 20
// bytes leaves `out` empty, and one of 16 is kept. If the check fails, `out` stays as it was.
void ReaderCore::short_string(std::string& out, std::size_t longest) {
    if (!active() || !expect(WireType::length_delimited)) return;
    std::uint64_t length = 0;
    if (!field_varint(length)) return;
    if (length > longest) {
        pass_text(length);
        if (active()) out.clear();
        return;
    }
    std::string_view text;
    if (held_text(length, text)) out.assign(text);
}

namespace {

/// Runs `read` on a fresh value and stores it in `out` when the read succeeded.
template <class T, class Read>
void read_present(ReaderCore& reader, std::optional<T>& out, Read read) {
    T value{};
    read(value);
    if (!reader.failed()) out = std::move(value);
}

}  // namespace

// The lambda's parameter is a plain reference, which selects the overload for the bare type, so
// the call does not come back here. The overloads below work alike.
void ReaderCore::uint32(std::optional<std::uint32_t>& out) {
    read_present(*this, out, [this](std::uint32_t& v) { uint32(v); });
}
void ReaderCore::uint64(std::optional<std::uint64_t>& out) {
    read_present(*this, out, [this](std::uint64_t& v) { uint64(v); });
}
void ReaderCore::int64(std::optional<std::int64_t>& out) {
    read_present(*this, out, [this](std::int64_t& v) { int64(v); });
}
void ReaderCore::boolean(std::optional<bool>& out) {
    read_present(*this, out, [this](bool& v) { boolean(v); });
}
void ReaderCore::real(std::optional<double>& out) {
    read_present(*this, out, [this](double& v) { real(v); });
}
void ReaderCore::bytes(std::optional<Bytes>& out) {
    read_present(*this, out, [this](Bytes& v) { bytes(v); });
}
void ReaderCore::string(std::optional<std::string>& out) {
    read_present(*this, out, [this](std::string& v) { string(v); });
}

}  // namespace orvane::ser::wire
