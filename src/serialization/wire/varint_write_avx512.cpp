// Writing runs of varints built for processors with AVX-512 (F, CD and VL):
// four values at a time, the bytes of each varint made in vector registers
// and stored sixteen at once, each store over the slack of the one before.
// Only 256-bit registers: on the first processors with AVX-512, using the
// 512-bit ones slows the whole core down for a while after. varint.cpp
// calls these only where the processor has all of it.
#include "serialization/wire/varint.hpp"

#if defined(ORVANE_HAVE_AVX512_VARINTS)

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <immintrin.h>

// Everything defined from here on may use these extensions, and BMI2 (which
// every processor with them has); what is included above is not compiled again.
#pragma GCC push_options
#pragma GCC target("avx512f,avx512cd,avx512vl,bmi,bmi2,lzcnt,popcnt,prefer-vector-width=256")
// GCC 12 takes the deliberately undefined first values inside the AVX-512
// intrinsics for uninitialized variables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "serialization/wire/varint_blocks.hpp"

namespace orvane::ser::wire {
namespace {

/// The 7-bit groups of the values after the last block, spread with bit
/// deposit (all that write_varints_with asks of its groups).
struct TailGroups {
    static std::uint64_t spread(std::uint64_t value) noexcept { return _pdep_u64(value, 0x7F7F7F7F7F7F7F7FULL); }
};

// The truth tables of vpternlogq, from those of its operands a, b and c.
constexpr int op_a = 0xF0, op_b = 0xCC, op_c = 0xAA;

inline __m256i broadcast(std::uint64_t x) noexcept { return _mm256_set1_epi64x(static_cast<long long>(x)); }

/// spread7 of each value: x ^ t ^ (t << k) moves the bits of t = x & m up
/// by k, where nothing else lies.
inline __m256i spread_groups(__m256i v) noexcept {
    const __m256i upper = _mm256_and_si256(v, broadcast(0x00FFFFFFF0000000ULL));
    __m256i x = _mm256_ternarylogic_epi64(v, broadcast(0x000000000FFFFFFFULL), _mm256_slli_epi64(upper, 4),
                                          (op_a & op_b) | op_c);
    __m256i t = _mm256_and_si256(x, broadcast(0x0FFFC0000FFFC000ULL));
    x = _mm256_ternarylogic_epi64(x, t, _mm256_slli_epi64(t, 2), op_a ^ op_b ^ op_c);
    t = _mm256_and_si256(x, broadcast(0x3F803F803F803F80ULL));
    return _mm256_ternarylogic_epi64(x, t, _mm256_slli_epi64(t, 1), op_a ^ op_b ^ op_c);
}

/// The first eight bytes of the varint of each value.
inline __m256i varint_heads(__m256i v) noexcept {
    const __m256i groups = spread_groups(v);
    // Below 2^56, the varint ends with the highest byte of the groups that
    // is not 0 (none for the value 0), byte L: its top bit is bit 8L to
    // 8L + 6, so its leading zeros rounded down to a multiple of 8 are
    // 56 - 8L (64 for none), and the L bytes before it go on.
    const __m256i zeros = _mm256_and_si256(_mm256_lzcnt_epi64(groups), broadcast(~std::uint64_t{7}));
    // From 2^56 on, all eight go on.
    const __mmask8 shorter = _mm256_testn_epi64_mask(v, broadcast(0xFF00000000000000ULL));
    const __m256i high = broadcast(detail::kHighBits);
    const __m256i continued = _mm256_mask_srlv_epi64(high, shorter, _mm256_srli_epi64(high, 8), zeros);
    return _mm256_or_si256(groups, continued);
}

/// Bytes 8 and 9 of the varint of each value: bits 56 to 63 (byte 8 going
/// on exactly when bit 63 is set), then bit 63.
inline __m256i varint_tails(__m256i v) noexcept {
    return _mm256_ternarylogic_epi64(_mm256_srli_epi64(v, 56), _mm256_srai_epi64(v, 63), broadcast(0x100),
                                     op_a | (op_b & op_c));
}

/// The bytes of each varint beyond its first (0 to 9): (bit width - 1) / 7,
/// the division done as · 37 / 256, which is exact below 85.
inline __m256i extra_bytes(__m256i v) noexcept {
    const __m256i zeros = _mm256_lzcnt_epi64(_mm256_or_si256(v, broadcast(1)));
    const __m256i top = _mm256_sub_epi64(broadcast(63), zeros);
    return _mm256_srli_epi64(_mm256_mul_epu32(top, broadcast(37)), 8);
}

/// The bytes a varint takes by the leading zeros of its value, 0 to 64
/// (lzcnt counts 64 for 0).
constexpr auto size_by_leading_zeros = [] {
    std::array<std::uint8_t, 65> sizes{};
    for (unsigned zeros = 0; zeros <= 64; ++zeros)
        sizes[zeros] = static_cast<std::uint8_t>(zeros == 64 ? 1 : (63 - zeros) / 7 + 1);
    return sizes;
}();

inline std::size_t varint_bytes(std::int64_t v) noexcept {
    return size_by_leading_zeros[_lzcnt_u64(static_cast<std::uint64_t>(v))];
}

/// How far ahead the values are asked for (2 KB): the processor's own
/// fetching keeps fewer lines on their way from memory.
constexpr std::size_t values_ahead = 256;

inline __m256i load4(const std::int64_t* v) noexcept { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)); }

}  // namespace

namespace detail {

std::size_t varints_size_avx512(std::span<const std::int64_t> values) noexcept {
    const std::int64_t* v = values.data();
    const std::int64_t* const last = v + values.size();
    __m256i extra = _mm256_setzero_si256();
    for (; last - v >= 8; v += 8) {
        __builtin_prefetch(v + values_ahead);
        extra = _mm256_add_epi64(extra, _mm256_add_epi64(extra_bytes(load4(v)), extra_bytes(load4(v + 4))));
    }
    for (; last - v >= 4; v += 4) extra = _mm256_add_epi64(extra, extra_bytes(load4(v)));
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), extra);
    std::size_t size = lanes[0] + lanes[1] + lanes[2] + lanes[3] + static_cast<std::size_t>(v - values.data());
    for (; v != last; ++v) size += size_of(static_cast<std::uint64_t>(*v));
    return size;
}

std::uint8_t* write_varints_avx512(std::span<const std::int64_t> values, std::uint8_t* out,
                                   std::uint8_t* end) noexcept {
    const std::int64_t* v = values.data();
    const std::int64_t* const last = v + values.size();
    // The fourth varint of a block starts at most 30 bytes in, and its store
    // takes 16: the room holds the next (room - 46) / 40 + 1 blocks whatever
    // they are, written without a check of their own.
    constexpr std::ptrdiff_t last_store_end = 3 * max_varint_size + 16, most_per_block = 4 * max_varint_size;
    for (;;) {
        const std::ptrdiff_t room = end - out;
        if (room < last_store_end || last - v < 4) break;
        const std::ptrdiff_t blocks = std::min((room - last_store_end) / most_per_block + 1, (last - v) / 4);
        for (const std::int64_t* const stop = v + 4 * blocks; v != stop; v += 4) {
            // The output half a kilobyte ahead fetched early: in a fresh
            // buffer the stores would wait for each line otherwise.
            __builtin_prefetch(out + 512, 1);
            __builtin_prefetch(v + values_ahead);
            const __m256i values4 = load4(v);
            const __m256i heads = varint_heads(values4);
            const __m256i tails = varint_tails(values4);
            const __m256i first_third = _mm256_unpacklo_epi64(heads, tails);
            const __m256i second_fourth = _mm256_unpackhi_epi64(heads, tails);
            // The positions from the sizes counted in general registers:
            // taking them out of the vector ones takes longer.
            std::uint8_t* const second = out + varint_bytes(v[0]);
            std::uint8_t* const third = second + varint_bytes(v[1]);
            std::uint8_t* const fourth = third + varint_bytes(v[2]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(first_third));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_castsi256_si128(second_fourth));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(third), _mm256_extracti128_si256(first_third, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(fourth), _mm256_extracti128_si256(second_fourth, 1));
            out = fourth + varint_bytes(v[3]);
        }
    }
    return write_varints_with<TailGroups>(std::span(v, last), out, end);
}

}  // namespace detail
}  // namespace orvane::ser::wire

#pragma GCC diagnostic pop
#pragma GCC pop_options

#endif
