// The runs of varints (varint_blocks.hpp) built for processors with BMI2,
// whose bit extract and deposit move all 7-bit groups of a varint in one
// instruction each. varint.cpp calls them only where the processor has it.
#include "serialization/wire/varint.hpp"

#if defined(ORVANE_HAVE_BMI2_VARINTS)

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include <immintrin.h>

// Everything defined from here on may use BMI2 (and BMI1 and POPCNT, which
// every processor with BMI2 has); what is included above
// (and so defined for every processor) is not compiled again.
#pragma GCC push_options
#pragma GCC target("bmi,bmi2,popcnt")

#include "serialization/wire/varint_blocks.hpp"

namespace orvane::ser::wire {
namespace {

/// By the size of a varint: the 7-bit groups of its first eight bytes, and
/// those that bytes 8 and 9 add (the tenth byte carries bit 63 alone). Sizes
/// up to 64 (bytes that are no varint) read as ten. Two lists, so that an
/// entry is found by scaling the size.
constexpr auto low_groups = [] {
    std::array<std::uint64_t, 65> masks{};
    for (std::size_t size = 1; size < masks.size(); ++size)
        masks[size] = size >= 8 ? 0x7F7F7F7F7F7F7F7FULL : 0x7F7F7F7F7F7F7F7FULL >> (8 * (8 - size));
    return masks;
}();
constexpr auto high_groups = [] {
    std::array<std::uint64_t, 65> masks{};
    for (std::size_t size = 9; size < masks.size(); ++size) masks[size] = size == 9 ? 0x7F : 0x17F;
    return masks;
}();

struct Bmi2Groups {
    static std::uint64_t value_of(std::uint64_t head, std::uint64_t tail, unsigned size) noexcept {
        return _pext_u64(head, low_groups[size]) | (_pext_u64(tail, high_groups[size]) << 56);
    }
    static std::uint64_t spread(std::uint64_t value) noexcept { return _pdep_u64(value, 0x7F7F7F7F7F7F7F7FULL); }
    static unsigned popcount(std::uint64_t x) noexcept { return static_cast<unsigned>(__builtin_popcountll(x)); }
};

}  // namespace

namespace detail {

std::uint8_t* write_varints_bmi2(std::span<const std::int64_t> values, std::uint8_t* out,
                                 std::uint8_t* end) noexcept {
    return write_varints_with<Bmi2Groups>(values, out, end);
}

const std::uint8_t* decode_varints_bmi2(ByteView run, std::size_t count, std::int64_t* out) noexcept {
    return decode_varints_with<Bmi2Groups>(run, count, out);
}

}  // namespace detail
}  // namespace orvane::ser::wire

#pragma GCC pop_options

#endif
