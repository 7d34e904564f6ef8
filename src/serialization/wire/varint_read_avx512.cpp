// Decoding runs of varints built for processors with AVX-512 (F and VL):
// the first eight varints that end in the 64 bytes at the read position are
// found from the bytes' high bits, the sixteen bytes from each start go into
// a pair of 64-bit lanes, and the bytes past each varint's end are
// cleared and its 7-bit groups packed for four varints at once. A window
// where fewer than eight end, and the last values, are read by the BMI2
// build. Only 256-bit registers: on the first processors with AVX-512,
// using the 512-bit ones slows the whole core down for a while after.
// varint.cpp calls this only where the processor has all of it.
#include "serialization/wire/varint.hpp"

#if defined(ORVANE_HAVE_AVX512_VARINTS)

#include <cstddef>
#include <cstdint>

#include <immintrin.h>

// Everything defined from here on may use these extensions; what is
// included above is not compiled again.
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl,bmi,bmi2,popcnt")
// GCC 12 takes the deliberately undefined first values inside the AVX-512
// intrinsics for uninitialized variables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace orvane::ser::wire {
namespace {

/// The sixteen bytes at `p`.
inline __m128i sixteen_at(const std::uint8_t* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

/// `v` in every lane, as a value the compiler does not know: it stays in
/// its register through a loop instead of being built again in each round.
inline __m256i held(std::uint64_t v) noexcept {
    __m256i lanes = _mm256_set1_epi64x(static_cast<long long>(v));
    asm("" : "+v"(lanes));
    return lanes;
}

/// The masks decode_four uses, made once for a run.
struct Masks {
    __m256i stop_bits;
    __m256i one;
    __m256i low_sevens;
    __m256i sevens_in_16;
    __m256i fourteens_in_32;
    __m256i twenty_eight;
    __m256i byte_8_goes_on;
    __m256i below_bit_63;
    __m256i byte_9_high;
};

/// The four varints that start at `v0` to `v3`, each well formed or not,
/// decoded into `out[0..3]` (sixteen bytes read from each start). The bytes
/// 8 and 9 of each ten-byte one are ORed into `errs`: bits 9-15 of a lane
/// of `errs` are set once a varint longer than ten bytes or wider than 64
/// bits was met (a mask test at the end costs less than one per window).
inline void decode_four(const Masks& k, const std::uint8_t* v0, const std::uint8_t* v1, const std::uint8_t* v2,
                        const std::uint8_t* v3, std::int64_t* out, __m256i& errs) noexcept {
    // Varints 0 and 2 in one register, 1 and 3 in the other, so that
    // unpacking their halves lays the four out in order.
    const __m256i even = _mm256_inserti128_si256(_mm256_zextsi128_si256(sixteen_at(v0)), sixteen_at(v2), 1);
    const __m256i odd = _mm256_inserti128_si256(_mm256_zextsi128_si256(sixteen_at(v1)), sixteen_at(v3), 1);
    const __m256i head = _mm256_unpacklo_epi64(even, odd);  // bytes 0-7 of each
    const __m256i tail = _mm256_unpackhi_epi64(even, odd);  // bytes 8-15

    // Bit 7 of each of the first eight bytes that ends the varint; the
    // bytes up to the first such one are the varint's (all eight if none).
    const __m256i stops = _mm256_andnot_si256(head, k.stop_bits);
    const __m256i kept = _mm256_xor_si256(stops, _mm256_sub_epi64(stops, k.one));
    // vpternlogq tables: 0x80 a & b & c; 0xE4 c ? a : b; 0xA8 (a | b) & c
    // (bit by bit). The value goes first: the instruction overwrites it.
    __m256i value = _mm256_ternarylogic_epi64(head, kept, k.low_sevens, 0x80);
    value = _mm256_ternarylogic_epi64(value, _mm256_srli_epi16(value, 1), k.sevens_in_16, 0xE4);
    value = _mm256_ternarylogic_epi64(value, _mm256_srli_epi32(value, 2), k.fourteens_in_32, 0xE4);
    value = _mm256_ternarylogic_epi64(value, _mm256_srli_epi64(value, 4), k.twenty_eight, 0xE4);

    // Nine bytes or more: byte 8 holds bits 56-62, and bit 63 is bit 0 of
    // byte 9 when byte 8 goes on (ten bytes), else 0. Byte 9 may be nothing
    // but 0 or 1 (else the varint is longer than ten bytes or its value
    // wider than 64 bits).
    const __mmask8 nine = _mm256_testn_epi64_mask(stops, stops);
    const __mmask8 ten = _mm256_mask_test_epi64_mask(nine, tail, k.byte_8_goes_on);
    const __m256i top =
        _mm256_ternarylogic_epi64(_mm256_slli_epi64(tail, 55), k.below_bit_63, _mm256_slli_epi64(tail, 56), 0xA8);
    value = _mm256_mask_or_epi64(value, nine, value, top);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), value);
    errs = _mm256_mask_or_epi64(errs, ten, errs, tail);
}

/// Bit i set when byte i of the 64 at `p` ends a varint.
inline std::uint64_t stops_at(const std::uint8_t* p) noexcept {
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
    const auto high =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))));
    return ~(std::uint64_t{low} | (std::uint64_t{high} << 32));
}

/// How far ahead the input is fetched early.
constexpr std::ptrdiff_t read_ahead = 2048;

/// Whether a window of eight varints or more can be read at `p`: eight
/// values wanted, and sixteen bytes readable from each start, the last at
/// most 64 bytes on.
inline bool room_for_eight(const std::uint8_t* p, const std::uint8_t* end, std::size_t count) noexcept {
    return count >= 8 && end - p >= 64 + 16;
}

/// Reads windows in which eight varints end, from `p` on, eight values a
/// window, until a window where fewer end or no room for eight is left.
/// Returns where it stopped; `out` and `count` follow the values read, and
/// ten-byte varints leave their mark in `errs` (see decode_four). It calls
/// nothing, so the masks stay in registers. O(values read).
inline const std::uint8_t* read_windows_of_eight(const Masks& masks, const std::uint8_t* p,
                                                 const std::uint8_t* end, std::size_t& count, std::int64_t*& out,
                                                 __m256i& errs) noexcept {
    while (room_for_eight(p, end, count)) {
        std::uint64_t stops = stops_at(p);
        if (__builtin_popcountll(stops) < 8) break;
        if (end - p > read_ahead) __builtin_prefetch(p + read_ahead);
        // A window writes one line of values: the line a kilobyte on is
        // asked for now, so that stores to a list not in the cache do not
        // wait for theirs.
        if (count > 128) __builtin_prefetch(out + 128, 1);
        // The varint after the one that ends at byte i starts at after + i;
        // the next window at the start after the eighth.
        const std::uint8_t* const after = p + 1;
        const std::uint8_t* const next = after + _tzcnt_u64(_pdep_u64(std::uint64_t{1} << 7, stops));
        unsigned stop[7];
        for (unsigned& at : stop) {
            at = static_cast<unsigned>(__builtin_ctzll(stops));
            stops &= stops - 1;
        }
        decode_four(masks, p, after + stop[0], after + stop[1], after + stop[2], out, errs);
        decode_four(masks, after + stop[3], after + stop[4], after + stop[5], after + stop[6], out + 4, errs);
        out += 8;
        count -= 8;
        p = next;
    }
    return p;
}

}  // namespace

namespace detail {

const std::uint8_t* decode_varints_avx512(ByteView run, std::size_t count, std::int64_t* out) noexcept {
    const std::uint8_t* p = run.data();
    const std::uint8_t* const end = p + run.size();
    __m256i errs = _mm256_setzero_si256();
    const Masks masks{held(0x8080808080808080ULL), held(1),           held(0x7F7F7F7F7F7F7F7FULL),
                      held(0x007F007F007F007FULL), held(0x00003FFF00003FFFULL), held(0x000000000FFFFFFFULL),
                      held(0x80),                  held(0x7FFFFFFFFFFFFFFFULL), held(0xFE00)};
    for (;;) {
        p = read_windows_of_eight(masks, p, end, count, out, errs);
        if (!room_for_eight(p, end, count)) break;
        // A window where fewer than eight end: read by the BMI2 build.
        const auto ending = static_cast<std::size_t>(__builtin_popcountll(stops_at(p)));
        if (ending == 0) break;  // read below, which refuses it
        p = decode_varints_bmi2(ByteView(p, static_cast<std::size_t>(end - p)), ending, out);
        if (p == nullptr) return nullptr;
        out += ending;
        count -= ending;
    }
    if (_mm256_test_epi64_mask(errs, masks.byte_9_high) != 0) return nullptr;
    return decode_varints_bmi2(ByteView(p, static_cast<std::size_t>(end - p)), count, out);
}

}  // namespace detail
}  // namespace orvane::ser::wire

#pragma GCC diagnostic pop
#pragma GCC pop_options

#endif
