// The loops over runs of varints, shared by the portable build (varint.cpp)
// and the build for processors with BMI2 (varint_bmi2.cpp). Each of the two
// files includes this header and runs the loops with its own `Groups`, the
// way it moves 7-bit groups between a number and the bytes of its varint:
//
//   struct Groups {
//       /// The value of the well-formed varint of `size` bytes (1 to 10)
//       /// whose first eight bytes are `head` and next eight `tail` (read
//       /// as numbers, first byte lowest); any size up to 64 (bytes that
//       /// are no varint) gives some value.
//       static std::uint64_t value_of(std::uint64_t head, std::uint64_t tail, unsigned size);
//       /// The first eight bytes of the varint of `value` without their
//       /// continuation bits, first byte lowest.
//       static std::uint64_t spread(std::uint64_t value);
//       /// The set bits of `x`.
//       static unsigned popcount(std::uint64_t x);
//   };
//
// Everything here has internal linkage, so the BMI2 file, which is compiled
// for BMI2 from its include of this header on, keeps a copy of its own that
// no other file links to. Only builtins and what varint.hpp defines (which
// that file includes before) are used.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "serialization/bytes.hpp"
#include "serialization/wire/varint.hpp"

namespace orvane::ser::wire {
namespace {

/// The high bits of the 64 bytes at `p` (bit i: byte i goes on).
inline std::uint64_t block_high(const std::uint8_t* p) noexcept {
    std::uint64_t high = 0;
#if defined(__SSE2__)
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        high |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(x))} << (16 * i);
    }
#else
    for (unsigned i = 0; i < 8; ++i) high |= detail::high_bits_of(detail::load_le(p + 8 * i)) << (8 * i);
#endif
    return high;
}

/// The bytes a varint takes, by the number of leading zero bits of its
/// value (which is never 0 here: see size_of).
constexpr auto varint_size_by_leading_zeros = [] {
    std::array<std::uint8_t, 64> sizes{};
    for (unsigned zeros = 0; zeros < 64; ++zeros) sizes[zeros] = static_cast<std::uint8_t>((63 - zeros) / 7 + 1);
    return sizes;
}();

/// The continuation bits of the first eight bytes of a varint, by its size.
constexpr auto continuation_by_size = [] {
    std::array<std::uint64_t, max_varint_size + 1> bits{};
    for (std::size_t size = 2; size <= max_varint_size; ++size)
        bits[size] = size > 8 ? detail::kHighBits : detail::kHighBits >> (8 * (9 - size));
    return bits;
}();

inline std::size_t size_of(std::uint64_t value) noexcept {
    return varint_size_by_leading_zeros[static_cast<unsigned>(__builtin_clzll(value | 1))];
}

/// write_varint for an `out` with room for sixteen bytes (it may write past
/// the varint's end).
template <class Groups>
inline std::uint8_t* write_wide(std::uint8_t* out, std::uint64_t value) noexcept {
    const std::size_t size = size_of(value);
    std::uint64_t word = Groups::spread(value) | continuation_by_size[size];
    // Bytes 8 and 9, which only the varints of bit 56 and up reach; those of
    // bit 63 take both, the first going on.
    std::uint64_t tail = ((value >> 56) & 0x7F) | ((value >> 63) * 0x180);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
        tail = __builtin_bswap64(tail);
    }
    std::memcpy(out, &word, sizeof word);
    std::memcpy(out + 8, &tail, sizeof tail);
    return out + size;
}

/// See write_varints.
template <class Groups>
std::uint8_t* write_varints_with(std::span<const std::int64_t> values, std::uint8_t* out,
                                 std::uint8_t* end) noexcept {
    const std::int64_t* v = values.data();
    const std::int64_t* const last = v + values.size();
    // Sixteen bytes are written from each start, so the room holds the next
    // (room - 16) / 10 + 1 values whatever they are: written without a check
    // of their own, the number taken again until few are left.
    for (;;) {
        const std::ptrdiff_t room = end - out;
        if (room < 16 || v == last) break;
        const auto sure = static_cast<std::size_t>((room - 16) / max_varint_size + 1);
        const std::int64_t* const stop = last - v > static_cast<std::ptrdiff_t>(sure) ? v + sure : last;
        for (; v != stop; ++v) out = write_wide<Groups>(out, static_cast<std::uint64_t>(*v));
        if (sure < 4) break;
    }
    for (; v != last && end - out >= 16; ++v) out = write_wide<Groups>(out, static_cast<std::uint64_t>(*v));
    for (; v != last; ++v) {
        const auto value = static_cast<std::uint64_t>(*v);
        if (static_cast<std::size_t>(end - out) < size_of(value)) return nullptr;
        out = write_varint(out, value);
    }
    return out;
}

/// The bits of the two bytes after a varint's first eight (read as a number,
/// first byte lowest) that it may not have, by its size: none up to nine
/// bytes; all but bit 0 of the tenth; any beyond ten bytes (whose ninth byte
/// goes on, so at least one of them is set).
constexpr auto refused_tail_by_size = [] {
    std::array<std::uint64_t, 65> bits{};
    bits[10] = 0xFE00;
    for (std::size_t size = 11; size < bits.size(); ++size) bits[size] = ~std::uint64_t{0};
    return bits;
}();

/// See decode_varints.
template <class Groups>
const std::uint8_t* decode_varints_with(ByteView run, std::size_t count, std::int64_t* out) noexcept {
    const std::uint8_t* p = run.data();
    const std::uint8_t* const end = p + run.size();
    std::uint64_t refused = 0;
    // 64 bytes at a time: the varints that end in them, found by their stop
    // bytes all at once, so that each is decoded apart from the one before.
    // Sixteen bytes are readable from each start.
    while (count != 0 && end - p >= 64 + 16) {
        std::uint64_t stops = ~block_high(p);
        if (stops == 0) break;  // no varint ends here: read one by one below, which refuses it
        const std::size_t ending = Groups::popcount(stops);
        const std::size_t n = ending < count ? ending : count;
        unsigned start = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned next = static_cast<unsigned>(__builtin_ctzll(stops)) + 1;
            stops &= stops - 1;
            const unsigned size = next - start;
            const std::uint64_t tail = detail::load_le(p + start + 8);
            out[i] = static_cast<std::int64_t>(Groups::value_of(detail::load_le(p + start), tail, size));
            refused |= tail & refused_tail_by_size[size];
            start = next;
        }
        out += n;
        count -= n;
        p += start;
    }
    for (; count != 0; --count) {
        std::uint64_t v = 0;
        if (!decode_varint(p, end, v)) return nullptr;
        *out++ = static_cast<std::int64_t>(v);
    }
    return refused == 0 ? p : nullptr;
}

}  // namespace
}  // namespace orvane::ser::wire
