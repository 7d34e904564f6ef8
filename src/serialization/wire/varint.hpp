// Base-128 varints, the integer encoding of keys, lengths and varint fields.
//
// A varint stores an unsigned 64-bit value seven bits per byte, least
// significant group first; every byte but the last has its high bit set.
// It takes one to ten bytes. Decoding accepts exactly what the format allows:
// at most ten bytes, the tenth holding only bit 63 (so it is 0 or 1).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace orvane::ser::wire {

/// The longest varint, in bytes.
inline constexpr std::size_t max_varint_size = 10;

/// Number of bytes that `value` takes as a varint (1 to 10). O(1).
constexpr std::size_t varint_size(std::uint64_t value) noexcept {
    return (static_cast<std::size_t>(std::bit_width(value | 1)) + 6) / 7;
}

/// Writes `value` as a varint at `out`, which must have room for
/// `varint_size(value)` bytes; returns the position just past it.
inline std::uint8_t* write_varint(std::uint8_t* out, std::uint64_t value) noexcept {
    while (value >= 0x80) {
        *out++ = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<std::uint8_t>(value);
    return out;
}

namespace detail {
/// The general case of `decode_varint`: two to ten bytes, or a failure.
bool decode_varint_slow(const std::uint8_t*& pos, const std::uint8_t* end, std::uint64_t& value) noexcept;
}  // namespace detail

/// Reads the varint that starts at `pos`, reading nothing at or past `end`.
/// On success stores it in `value`, moves `pos` past it and returns true. Fails
/// (returning false, `pos` and `value` unchanged) when the input ends before
/// the last byte, when there are more than ten bytes or when the value has
/// bits beyond 64. O(1).
inline bool decode_varint(const std::uint8_t*& pos, const std::uint8_t* end, std::uint64_t& value) noexcept {
    // Keys, small counts and booleans take one byte: decode those in place.
    if (pos != end && *pos < 0x80) [[likely]] {
        value = *pos++;
        return true;
    }
    return detail::decode_varint_slow(pos, end, value);
}

}  // namespace orvane::ser::wire
