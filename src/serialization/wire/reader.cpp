#include "serialization/wire/reader.hpp"

#include <bit>
#include <cstring>
#include <limits>

#include "core/util/interrupt.hpp"
#include "serialization/wire/utf8.hpp"
#include "serialization/wire/varint.hpp"

namespace orvane::ser::wire {

namespace {

/// Work of reading a key and its value, in the units of
/// core/util/interrupt.hpp; the bytes of a record count one unit each.
constexpr std::size_t kFieldWork = 16;

}  // namespace

ReaderCore::ReaderCore(Input input, std::string_view message, FieldNameFn field_names) noexcept
    : own_{input.present.data(), input.present.data() + input.present.size(), std::nullopt, input.more},
      state_(&own_),
      limit_(own_.end),
      message_(message),
      field_names_(field_names),
      depth_(recursion_limit) {}

ReaderCore::ReaderCore(ReaderCore& parent, const std::uint8_t* limit, std::string_view message,
                       FieldNameFn field_names) noexcept
    : own_{nullptr, nullptr, std::nullopt, 0},
      state_(parent.state_),
      limit_(limit),
      message_(message),
      field_names_(field_names),
      depth_(parent.depth_ - 1) {}

// ---------------------------------------------------------------- failures

void ReaderCore::fail(DecodeError error) {
    if (!state_->error) state_->error.emplace(std::move(error));
}

DecodeError ReaderCore::missing(DecodeErr kind, std::uint64_t n) const noexcept {
    DecodeError error(kind);
    if (n - remaining() <= state_->more) error.mark_cut_short();
    return error;
}

DecodeError ReaderCore::bad_varint() const noexcept {
    DecodeError error(DecodeErr::invalid_varint);
    if (state_->more == 0 || remaining() >= max_varint_size) return error;
    // Every byte up to the end asks for one more: the varint goes on past it.
    for (const std::uint8_t* p = state_->pos; p < state_->end; ++p) {
        if (*p < 0x80) return error;
    }
    error.mark_cut_short();
    return error;
}

void ReaderCore::fail_field(DecodeError error) {
    if (state_->error) return;
    error.push_field(message_, field_names_(number_));
    state_->error.emplace(std::move(error));
}

// ---------------------------------------------------------------- keys

bool ReaderCore::read_key(std::uint32_t& number, WireType& type) {
    std::uint64_t key = 0;
    if (!decode_varint(state_->pos, state_->end, key)) {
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
    if (!active()) return false;
    if (interrupted(kFieldWork)) [[unlikely]] {
        fail(DecodeError(DecodeErr::interrupted));
        return false;
    }
    if (state_->pos >= limit_) [[unlikely]] {
        // The end of the part given is no end of a message that goes on.
        if (state_ == &own_ && own_.more != 0) fail(missing(DecodeErr::buffer_underflow, 1));
        return false;
    }
    return read_key(number_, wire_type_);
}

// ---------------------------------------------------------------- skipping

void ReaderCore::skip() {
    if (active()) skip_field(number_, wire_type_, depth_);
}

bool ReaderCore::skip_field(std::uint32_t number, WireType type, int depth) {
    if (depth <= 0) {
        fail(DecodeError(DecodeErr::recursion_limit_reached));
        return false;
    }
    std::uint64_t length = 0;
    switch (type) {
        case WireType::varint: {
            std::uint64_t ignored = 0;
            if (!decode_varint(state_->pos, state_->end, ignored)) {
                fail(bad_varint());
                return false;
            }
            break;
        }
        case WireType::sixty_four_bit: length = 8; break;
        case WireType::thirty_two_bit: length = 4; break;
        case WireType::length_delimited:
            if (!decode_varint(state_->pos, state_->end, length)) {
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
                    break;
                }
                if (!skip_field(inner_number, inner_type, depth - 1)) return false;
            }
            break;
        case WireType::end_group:
            fail(DecodeError(DecodeErr::unexpected_end_group_tag));
            return false;
    }
    if (length > remaining()) {
        fail(missing(DecodeErr::buffer_underflow, length));
        return false;
    }
    state_->pos += length;
    return true;
}

// ---------------------------------------------------------------- value primitives

bool ReaderCore::expect(WireType expected) {
    if (wire_type_ == expected) return true;
    fail_field(DecodeError::wrong_wire_type(wire_type_, expected));
    return false;
}

bool ReaderCore::field_varint(std::uint64_t& out) {
    if (decode_varint(state_->pos, state_->end, out)) return true;
    fail_field(bad_varint());
    return false;
}

bool ReaderCore::field_fixed64(std::uint64_t& out) {
    if (remaining() < 8) {
        fail_field(missing(DecodeErr::buffer_underflow, 8));
        return false;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(state_->pos[i]) << (8 * i);
    state_->pos += 8;
    out = v;
    return true;
}

bool ReaderCore::field_record(ByteView& out) {
    if (!expect(WireType::length_delimited)) return false;
    std::uint64_t length = 0;
    if (!field_varint(length)) return false;
    if (length > remaining()) {
        fail_field(missing(DecodeErr::buffer_underflow, length));
        return false;
    }
    if (interrupted(static_cast<std::size_t>(length))) [[unlikely]] {
        fail(DecodeError(DecodeErr::interrupted));
        return false;
    }
    out = ByteView(state_->pos, static_cast<std::size_t>(length));
    state_->pos += length;
    return true;
}

bool ReaderCore::begin_packed(const std::uint8_t*& limit) {
    std::uint64_t length = 0;
    if (!field_varint(length)) return false;
    if (length > remaining()) {
        fail_field(missing(DecodeErr::buffer_underflow, length));
        return false;
    }
    if (interrupted(static_cast<std::size_t>(length))) [[unlikely]] {
        fail(DecodeError(DecodeErr::interrupted));
        return false;
    }
    limit = state_->pos + length;
    return true;
}

void ReaderCore::end_packed(const std::uint8_t* limit) {
    if (active() && state_->pos != limit) fail_field(DecodeError(DecodeErr::delimited_length_exceeded));
}

std::size_t ReaderCore::varints_before(const std::uint8_t* limit) const noexcept {
    std::size_t count = 0;
    for (const std::uint8_t* p = state_->pos; p < limit; ++p) count += (*p < 0x80) ? 1 : 0;
    return count;
}

bool ReaderCore::begin_nested(const std::uint8_t*& limit) {
    if (!active() || !expect(WireType::length_delimited)) return false;
    if (depth_ <= 0) {
        fail_field(DecodeError(DecodeErr::recursion_limit_reached));
        return false;
    }
    return begin_packed(limit);
}

void ReaderCore::end_nested(const std::uint8_t* limit) {
    if (state_->error) {
        // The failure came out of the nested message: name the field that held it.
        state_->error->push_field(message_, field_names_(number_));
        return;
    }
    if (state_->pos != limit) fail_field(DecodeError(DecodeErr::delimited_length_exceeded));
}

// ---------------------------------------------------------------- single values

void ReaderCore::uint64(std::uint64_t& out) {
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
    ByteView record;
    if (!active() || !field_record(record)) return;
    if (!is_valid_utf8(record)) {
        fail_field(DecodeError(DecodeErr::invalid_utf8));
        return;
    }
    out = std::string_view(reinterpret_cast<const char*>(record.data()), record.size());
}

void ReaderCore::string(std::string& out) {
    std::string_view text;
    string(text);
    if (!failed()) out.assign(text);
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

// ---------------------------------------------------------------- repeated values

namespace {

template <class T, class Convert>
auto append_to(std::vector<T>& out, Convert convert) {
    return std::pair{[&out](std::size_t n) { reserve_more(out, n); },
                     [&out, convert](std::uint64_t v) { out.push_back(convert(v)); }};
}

}  // namespace

void ReaderCore::repeated_uint32(std::vector<std::uint32_t>& out) {
    auto [reserve, push] = append_to(out, [](std::uint64_t v) { return static_cast<std::uint32_t>(v); });
    repeated_varint_values(reserve, push);
}

void ReaderCore::repeated_uint64(std::vector<std::uint64_t>& out) {
    auto [reserve, push] = append_to(out, [](std::uint64_t v) { return v; });
    repeated_varint_values(reserve, push);
}

void ReaderCore::repeated_int64(std::vector<std::int64_t>& out) {
    auto [reserve, push] = append_to(out, [](std::uint64_t v) { return static_cast<std::int64_t>(v); });
    repeated_varint_values(reserve, push);
}

void ReaderCore::repeated_int32(std::vector<std::int32_t>& out) {
    auto [reserve, push] = append_to(
        out, [](std::uint64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); });
    repeated_varint_values(reserve, push);
}

const std::uint8_t* ReaderCore::pass_packed_doubles(const std::uint8_t* limit) {
    const std::uint8_t* const start = state_->pos;
    state_->pos += 8 * (static_cast<std::size_t>(limit - start) / 8);
    std::uint64_t bits = 0;
    if (state_->pos < limit) static_cast<void>(field_fixed64(bits));
    end_packed(limit);
    return start;
}

void ReaderCore::repeated_double(std::vector<double>& out) {
    if (!active()) return;
    std::uint64_t bits = 0;
    if (wire_type_ != WireType::length_delimited) {
        if (expect(WireType::sixty_four_bit) && field_fixed64(bits)) out.push_back(std::bit_cast<double>(bits));
        return;
    }
    const std::uint8_t* limit = nullptr;
    if (!begin_packed(limit)) return;
    const std::uint8_t* const start = pass_packed_doubles(limit);
    if (!active()) return;
    PackedView<double> run;
    run.append(ByteView(start, static_cast<std::size_t>(limit - start)), static_cast<std::size_t>(limit - start) / 8);
    PackedView<double>::Cursor(run).append(run.size(), out);
}

void ReaderCore::repeated_double(PackedView<double>& out) {
    if (!active()) return;
    std::uint64_t bits = 0;
    const std::uint8_t* const value = state_->pos;
    if (wire_type_ != WireType::length_delimited) {
        if (expect(WireType::sixty_four_bit) && field_fixed64(bits)) out.append(ByteView(value, 8), 1);
        return;
    }
    const std::uint8_t* limit = nullptr;
    if (!begin_packed(limit)) return;
    const std::uint8_t* const start = pass_packed_doubles(limit);
    if (active()) out.append(ByteView(start, static_cast<std::size_t>(limit - start)), static_cast<std::size_t>(limit - start) / 8);
}

void ReaderCore::repeated_int64(PackedView<std::int64_t>& out, std::size_t column) {
    if (!active()) return;
    std::uint64_t v = 0;
    const std::uint8_t* const value = state_->pos;
    if (wire_type_ != WireType::length_delimited) {
        if (expect(WireType::varint) && field_varint(v)) {
            out.append(ByteView(value, static_cast<std::size_t>(state_->pos - value)), 1);
        }
        return;
    }
    const std::uint8_t* limit = nullptr;
    if (!begin_packed(limit)) return;
    const std::uint8_t* start = state_->pos;
    if (column != 0 && out.size() == 0) {
        // Each list is decoded and checked in one pass; a list the record
        // cannot fill, or one that meets bytes that are no varint, is
        // dropped and its values are read below like any run.
        while (static_cast<std::size_t>(limit - start) >= column) {
            UninitVector<std::int64_t> list;
            const std::uint8_t* const after =
                append_varints(ByteView(start, static_cast<std::size_t>(limit - start)), column, list);
            if (after == nullptr) break;
            out.append_decoded(std::move(list));
            start = after;
        }
    }
    const ByteView run(start, static_cast<std::size_t>(limit - start));
    if (const auto count = count_varints(run)) {
        state_->pos = limit;
        out.append(run, *count);
        return;
    }
    // Read one by one for the failure, as a list would be (the values
    // before `start` are well formed and read the same either way).
    state_->pos = start;
    std::size_t count = 0;
    while (state_->pos < limit) {
        if (!field_varint(v)) return;
        ++count;
    }
    end_packed(limit);
    if (active()) out.append(run, count);
}

void ReaderCore::repeated_bytes(std::vector<Bytes>& out) {
    ByteView record;
    if (active() && field_record(record)) out.emplace_back(record.begin(), record.end());
}

void ReaderCore::repeated_bytes(std::vector<ByteView>& out) {
    ByteView record;
    if (active() && field_record(record)) out.push_back(record);
}

template <class Text>
void ReaderCore::string_run(std::vector<Text>& out, std::size_t expected, std::size_t keep) {
    // Each text that can still come takes two bytes at least (its key and
    // length), the current one included: room for no more than those.
    const std::size_t can_come = out.size() + 1 + remaining() / 2;
    if (expected > can_come) expected = can_come;
    if (expected > out.size()) reserve_more(out, expected - out.size());
    std::uint8_t key[max_varint_size];
    const auto key_size =
        static_cast<std::size_t>(write_varint(key, make_key(number_, wire_type_)) - key);
    for (;;) {
        std::string_view text;
        string(text);
        if (failed()) return;
        if (out.size() < keep) out.emplace_back(text);
        // The next field is another occurrence when its key is this one, as written.
        if (static_cast<std::size_t>(limit_ - state_->pos) < key_size ||
            std::memcmp(state_->pos, key, key_size) != 0)
            return;
        state_->pos += key_size;
    }
}

void ReaderCore::repeated_string(std::vector<std::string>& out, std::size_t expected, std::size_t keep) {
    string_run(out, expected, keep);
}

void ReaderCore::repeated_string(std::vector<std::string_view>& out, std::size_t expected, std::size_t keep) {
    string_run(out, expected, keep);
}

}  // namespace orvane::ser::wire
