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
#include <cstring>
#include <optional>
#include <span>

#include "serialization/bytes.hpp"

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

/// The low 56 bits of `x` as eight 7-bit groups, one in the low seven bits
/// of each byte (first group lowest): gather7 undone.
constexpr std::uint64_t spread7(std::uint64_t x) noexcept {
    x &= 0x00FFFFFFFFFFFFFFULL;
    x = ((x & 0x00FFFFFFF0000000ULL) << 4) | (x & 0x000000000FFFFFFFULL);
    x = ((x & 0x0FFFC0000FFFC000ULL) << 2) | (x & 0x00003FFF00003FFFULL);
    return ((x & 0x3F803F803F803F80ULL) << 1) | (x & 0x007F007F007F007FULL);
}
static_assert(spread7(0x00FFFFFFFFFFFFFFULL) == 0x7F7F7F7F7F7F7F7FULL && spread7(0x82) == 0x0102);

/// write_varint without a loop, for an `out` with room for sixteen bytes
/// (it may write past the varint's end). O(1).
inline std::uint8_t* write_varint_wide(std::uint8_t* out, std::uint64_t value) noexcept {
    const std::size_t size = varint_size(value);
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    // A continuation bit on every byte of the first eight but the varint's last.
    const std::uint64_t continued = size > 8 ? high_bits : (high_bits >> 8) >> (8 * (8 - size));
    std::uint64_t word = spread7(value) | continued;
    // Bytes 8 and 9, for the varints that reach them.
    std::uint64_t tail = ((value >> 56) & 0x7F) | (size > 9 ? 0x80 : 0) | ((value >> 63) << 8);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
        tail = __builtin_bswap64(tail);
    }
    std::memcpy(out, &word, sizeof word);
    std::memcpy(out + 8, &tail, sizeof tail);
    return out + size;
}

namespace detail {
/// The general case of `decode_varint`: two to ten bytes, or a failure.
bool decode_varint_slow(const std::uint8_t*& pos, const std::uint8_t* end, std::uint64_t& value) noexcept;
}  // namespace detail

/// The number of varints in `bytes` when they are one well-formed varint
/// after the other to the last byte; nothing when they are not (or not
/// plainly so: then read them one by one for the exact failure). Reads
/// eight bytes at a time. O(n).
[[nodiscard]] std::optional<std::size_t> count_varints(ByteView bytes) noexcept;

namespace detail {

/// The eight bytes at `p` as a number, the first byte lowest.
inline std::uint64_t load_le(const std::uint8_t* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

/// The 7-bit groups held in the low seven bits of each byte of `x`, packed
/// into one 56-bit number (first byte lowest).
constexpr std::uint64_t gather7(std::uint64_t x) noexcept {
    x &= 0x7F7F7F7F7F7F7F7FULL;
    x = ((x & 0x7F007F007F007F00ULL) >> 1) | (x & 0x007F007F007F007FULL);
    x = ((x & 0x3FFF00003FFF0000ULL) >> 2) | (x & 0x00003FFF00003FFFULL);
    return ((x & 0x0FFFFFFF00000000ULL) >> 4) | (x & 0x000000000FFFFFFFULL);
}
static_assert(gather7(0x7F7F7F7F7F7F7F7FULL) == 0x00FFFFFFFFFFFFFFULL && gather7(0x0102) == 0x82);

/// Bit 7 of each of eight bytes: the continuation bits of a word.
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
/// Bit 0 of each of eight bytes.
inline constexpr std::uint64_t kLowBits = 0x0101010101010101ULL;

/// Bit 7 of each byte of `x` gathered into eight bits (first byte lowest).
constexpr std::uint64_t high_bits_of(std::uint64_t x) noexcept {
    return (((x & kHighBits) >> 7) * 0x0102040810204080ULL) >> 56;
}
static_assert(high_bits_of(0x8000000000000080ULL) == 0x81 && high_bits_of(0x7F7F7F7F7F7F7F7FULL) == 0);

/// The set bits of `x`, counted in registers (std::popcount is a call where
/// the build may not assume the instruction).
constexpr unsigned popcount64(std::uint64_t x) noexcept {
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<unsigned>((x * kLowBits) >> 56);
}
static_assert(popcount64(0) == 0 && popcount64(~std::uint64_t{0}) == 64 && popcount64(0x8000000000000101ULL) == 3);

/// Bit 7 set in each byte of `x` that is 0, clear in the others.
constexpr std::uint64_t zero_bytes(std::uint64_t x) noexcept {
    constexpr std::uint64_t low7 = ~kHighBits;
    return ~(((x & low7) + low7) | x | low7);
}
static_assert(zero_bytes(0x0001800000FF7F00ULL) == 0x8000008080000080ULL);

}  // namespace detail

/// Decodes the well-formed varint at `pos` (sixteen bytes or more must be
/// readable there) without branching on its length: its value, and `pos`
/// moved past it. O(1).
inline std::uint64_t decode_checked_varint(const std::uint8_t*& pos) noexcept {
    using detail::gather7;
    using detail::kHighBits;
    const std::uint64_t low = detail::load_le(pos);
    const std::uint64_t high = detail::load_le(pos + 8);
    const std::uint64_t stops_low = ~low & kHighBits;
    const std::uint64_t stops_high = ~high & kHighBits;
    // Bytes in the varint: up to the first stop of the sixteen.
    const unsigned in_low = static_cast<unsigned>(std::countr_zero(stops_low)) >> 3;
    const unsigned in_high = static_cast<unsigned>(std::countr_zero(stops_high | (std::uint64_t{1} << 63))) >> 3;
    const unsigned bytes = stops_low != 0 ? in_low + 1 : 9 + in_high;
    const unsigned kept = bytes < 8 ? bytes : 8;
    const unsigned unused = 64 - 8 * kept;
    std::uint64_t value = gather7(low << unused >> unused);
    const std::uint64_t ninth = -static_cast<std::uint64_t>(bytes >= 9);
    const std::uint64_t tenth = -static_cast<std::uint64_t>(bytes >= 10);
    value |= ((high & 0x7F) << 56) & ninth;
    value |= ((high >> 8) << 63) & tenth;
    pos += bytes;
    return value;
}

/// The varints of `values`, one after the other (an int64 as the varint of
/// its two's complement, ten bytes when negative).
/// varints_size: their number of bytes. O(n).
[[nodiscard]] std::size_t varints_size(std::span<const std::int64_t> values) noexcept;
/// write_varints: writes them at `out`, writing nothing at or past `end`;
/// returns the position just past them, or nullptr when the room ends first
/// (some written then). O(n).
std::uint8_t* write_varints(std::span<const std::int64_t> values, std::uint8_t* out, std::uint8_t* end) noexcept;

/// Decodes the first `count` varints of `run` into `out` (as int64, two's
/// complement), checking each as decode_varint does. Returns the position
/// just past the last one, or nullptr when the run does not begin with
/// `count` well-formed varints (`out` then holds something for some of
/// them). Reads nothing outside `run` whatever it holds. O(count).
const std::uint8_t* decode_varints(ByteView run, std::size_t count, std::int64_t* out) noexcept;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
/// The runs above have a build for processors with BMI2 beside the portable one.
#define ORVANE_HAVE_BMI2_VARINTS 1
#endif

namespace detail {
/// The two builds of write_varints and decode_varints, which pick one of them
/// once by the processor (BMI2, where it is fast, or the portable build).
std::uint8_t* write_varints_portable(std::span<const std::int64_t> values, std::uint8_t* out,
                                     std::uint8_t* end) noexcept;
const std::uint8_t* decode_varints_portable(ByteView run, std::size_t count, std::int64_t* out) noexcept;
#if defined(ORVANE_HAVE_BMI2_VARINTS)
/// Call only where the processor has BMI2.
std::uint8_t* write_varints_bmi2(std::span<const std::int64_t> values, std::uint8_t* out,
                                 std::uint8_t* end) noexcept;
const std::uint8_t* decode_varints_bmi2(ByteView run, std::size_t count, std::int64_t* out) noexcept;
#endif
}  // namespace detail

#if defined(ORVANE_HAVE_BMI2_VARINTS)
/// Writing and decoding runs of varints have builds for processors with
/// AVX-512 as well.
#define ORVANE_HAVE_AVX512_VARINTS 1
#endif

namespace detail {
/// The portable varints_size, beside which the processor's build is picked.
[[nodiscard]] std::size_t varints_size_portable(std::span<const std::int64_t> values) noexcept;
#if defined(ORVANE_HAVE_AVX512_VARINTS)
/// varints_size and write_varints for processors with AVX-512 F, CD and VL
/// (and BMI2): call only where the processor has them.
[[nodiscard]] std::size_t varints_size_avx512(std::span<const std::int64_t> values) noexcept;
std::uint8_t* write_varints_avx512(std::span<const std::int64_t> values, std::uint8_t* out,
                                   std::uint8_t* end) noexcept;
#endif
#if defined(ORVANE_HAVE_AVX512_VARINTS)
/// decode_varints for processors with AVX2, AVX-512 F and VL (and BMI2):
/// call only where the processor has them.
const std::uint8_t* decode_varints_avx512(ByteView run, std::size_t count, std::int64_t* out) noexcept;
#endif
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
