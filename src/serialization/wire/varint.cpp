#include "serialization/wire/varint.hpp"
#include "serialization/wire/varint_blocks.hpp"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::ser::wire {
namespace {

using detail::gather7;
using detail::kHighBits;
using detail::load_le;

/// decode_varint with ten bytes or more ahead: eight read at once.
bool decode_varint_wide(const std::uint8_t*& pos, std::uint64_t& value) noexcept {
    const std::uint64_t word = load_le(pos);
    const std::uint64_t stops = ~word & kHighBits;
    if (stops != 0) {
        const unsigned bytes = (static_cast<unsigned>(std::countr_zero(stops)) >> 3) + 1;
        const unsigned unused = 64 - 8 * bytes;
        value = gather7(word << unused >> unused);
        pos += bytes;
        return true;
    }
    // Nine or ten bytes; the tenth carries bit 63 alone.
    const std::uint64_t low = gather7(word);
    const std::uint8_t ninth = pos[8];
    if (ninth < 0x80) {
        value = low | (std::uint64_t{ninth} << 56);
        pos += 9;
        return true;
    }
    const std::uint8_t tenth = pos[9];
    if (tenth > 1) return false;
    value = low | (std::uint64_t{ninth & 0x7Fu} << 56) | (std::uint64_t{tenth} << 63);
    pos += 10;
    return true;
}

}  // namespace

namespace detail {

bool decode_varint_slow(const std::uint8_t*& pos, const std::uint8_t* end, std::uint64_t& value) noexcept {
    const auto available = static_cast<std::size_t>(end - pos);
    if (available >= max_varint_size) return decode_varint_wide(pos, value);
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < available; ++i) {
        const std::uint8_t byte = pos[i];
        result |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if (byte < 0x80) {
            value = result;
            pos += i + 1;
            return true;
        }
    }
    // Cut off by the end of the input.
    return false;
}

}  // namespace detail

namespace {

/// Bit i of `high`: byte i of a block has its high bit set (a varint goes on
/// past it); of `small`: byte i is 0 or 1 (what a varint's tenth byte may be).
struct BlockMasks {
    std::uint64_t high;
    std::uint64_t small;
};

/// The masks of the 64 bytes at `p`.
inline BlockMasks block_masks(const std::uint8_t* p) noexcept {
    std::uint64_t high = 0, small = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1);
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i at_most_one = _mm_cmpeq_epi8(_mm_min_epu8(x, one), x);
        high |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(x))} << (16 * i);
        small |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(at_most_one))} << (16 * i);
    }
#else
    for (unsigned i = 0; i < 8; ++i) {
        const std::uint64_t word = load_le(p + 8 * i);
        high |= detail::high_bits_of(word) << (8 * i);
        small |= detail::high_bits_of(detail::zero_bytes(word & ~detail::kLowBits)) << (8 * i);
    }
#endif
    return {high, small};
}

/// Bit i set when the nine bytes before byte i of the block whose high
/// bits are `high` all have their high bit set; `before` is the same mask
/// of the block before (0 for the first).
inline std::uint64_t after_nine_continued(std::uint64_t high, std::uint64_t before) noexcept {
    using U128 = unsigned __int128;
    const U128 x = (U128{high} << 64) | before;
    U128 run = x & (x << 1);  // bit j: bytes j-1 and j
    run &= run << 2;          // bytes j-3 .. j
    run &= run << 4;          // bytes j-7 .. j
    run &= x << 8;            // bytes j-8 .. j
    return static_cast<std::uint64_t>((run << 1) >> 64);
}

}  // namespace

std::optional<std::size_t> count_varints(ByteView bytes) noexcept {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    if (p == end) return 0;
    if (end[-1] >= 0x80) return std::nullopt;  // the last varint runs past the end
    std::size_t count = 0;
    std::uint64_t before = 0;
    // A varint is refused when ten bytes of it go on (eleven or more bytes),
    // or when its tenth byte carries more than bit 63: both follow nine bytes
    // that go on. Checked 64 bytes at a time, the last ones padded with 0.
    std::uint64_t refused = 0;
    const auto block = [&](const std::uint8_t* at, std::uint64_t valid) {
        const BlockMasks m = block_masks(at);
        refused |= after_nine_continued(m.high, before) & (m.high | ~m.small);
        count += static_cast<std::size_t>(detail::popcount64(~m.high & valid));
        before = m.high;
    };
    for (; end - p >= 64; p += 64) block(p, ~std::uint64_t{0});
    if (p != end) {
        std::uint8_t last[64] = {};
        const auto n = static_cast<std::size_t>(end - p);
        std::memcpy(last, p, n);
        block(last, (std::uint64_t{1} << n) - 1);
    }
    if (refused != 0) return std::nullopt;
    return count;
}

namespace {

/// The 7-bit groups moved with shifts and masks.
struct PortableGroups {
    static std::uint64_t value_of(std::uint64_t head, std::uint64_t tail, unsigned size) noexcept {
        const unsigned unused = 64 - 8 * (size < 8 ? size : 8);
        std::uint64_t value = gather7(head << unused >> unused);
        value |= ((tail & 0x7F) << 56) & -std::uint64_t{size >= 9};
        value |= ((tail >> 8) << 63) & -std::uint64_t{size >= 10};
        return value;
    }
    static std::uint64_t spread(std::uint64_t value) noexcept { return spread7(value); }
    static unsigned popcount(std::uint64_t x) noexcept { return detail::popcount64(x); }
};

struct RunCodec {
    decltype(&decode_varints_with<PortableGroups>) decode;
    decltype(&write_varints_with<PortableGroups>) write;
    decltype(&detail::varints_size_portable) size;
};

/// The builds of the runs for this processor, picked on first use: BMI2
/// where it extracts and deposits bits quickly (every maker's design but
/// those that run it in microcode), and on top of it the AVX-512 builds
/// where the processor has those.
const RunCodec& run_codec() noexcept {
    static const RunCodec codec = [] {
        RunCodec picked{&decode_varints_with<PortableGroups>, &write_varints_with<PortableGroups>,
                        &detail::varints_size_portable};
#if defined(ORVANE_HAVE_BMI2_VARINTS)
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("bmi2") || !__builtin_cpu_supports("popcnt") || __builtin_cpu_is("amdfam15h") ||
            __builtin_cpu_is("amdfam17h"))
            return picked;
        picked.decode = &detail::decode_varints_bmi2;
        picked.write = &detail::write_varints_bmi2;
#if defined(ORVANE_HAVE_AVX512_VARINTS)
        if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vl")) return picked;
        if (__builtin_cpu_supports("avx2")) picked.decode = &detail::decode_varints_avx512;
        if (__builtin_cpu_supports("avx512cd")) {
            picked.write = &detail::write_varints_avx512;
            picked.size = &detail::varints_size_avx512;
        }
#endif
#endif
        return picked;
    }();
    return codec;
}

}  // namespace

namespace detail {

const std::uint8_t* decode_varints_portable(ByteView run, std::size_t count, std::int64_t* out) noexcept {
    return decode_varints_with<PortableGroups>(run, count, out);
}
std::uint8_t* write_varints_portable(std::span<const std::int64_t> values, std::uint8_t* out,
                                     std::uint8_t* end) noexcept {
    return write_varints_with<PortableGroups>(values, out, end);
}
std::size_t varints_size_portable(std::span<const std::int64_t> values) noexcept {
    std::size_t size = 0;
    for (const std::int64_t v : values) size += size_of(static_cast<std::uint64_t>(v));
    return size;
}

}  // namespace detail

std::size_t varints_size(std::span<const std::int64_t> values) noexcept { return run_codec().size(values); }

std::uint8_t* write_varints(std::span<const std::int64_t> values, std::uint8_t* out, std::uint8_t* end) noexcept {
    return run_codec().write(values, out, end);
}

const std::uint8_t* decode_varints(ByteView run, std::size_t count, std::int64_t* out) noexcept {
    return run_codec().decode(run, count, out);
}

}  // namespace orvane::ser::wire
