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

// Everything defined from here on may use BMI2; what is included above
// (and so defined for every processor) is not compiled again.
#pragma GCC push_options
#pragma GCC target("bmi2")

#include "serialization/wire/varint_blocks.hpp"

namespace orvane::ser::wire {
namespace {

/// The 7-bit groups of the first `size` bytes (up to eight), by size.
constexpr auto low_groups = [] {
    std::array<std::uint64_t, max_varint_size + 1> masks{};
    for (std::size_t size = 1; size <= max_varint_size; ++size)
        masks[size] = size >= 8 ? 0x7F7F7F7F7F7F7F7FULL : 0x7F7F7F7F7F7F7F7FULL >> (8 * (8 - size));
    return masks;
}();

/// The groups that bytes 8 and 9 add (the tenth byte carries bit 63 alone), by size.
constexpr std::array<std::uint64_t, max_varint_size + 1> high_groups = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0x17F};

struct Bmi2Groups {
    static std::uint64_t value_of(const std::uint8_t* p, unsigned size) noexcept {
        // A size beyond ten (bytes that are not a varint) reads as ten.
        const unsigned s = size < max_varint_size ? size : static_cast<unsigned>(max_varint_size);
        return _pext_u64(detail::load_le(p), low_groups[s]) | (_pext_u64(detail::load_le(p + 8), high_groups[s]) << 56);
    }
    static std::uint64_t spread(std::uint64_t value) noexcept { return _pdep_u64(value, 0x7F7F7F7F7F7F7F7FULL); }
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
