// Copies into a message being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvane::ser::wire {

namespace detail {
/// copy_to_output of a long run: see there.
void copy_long_to_output(std::uint8_t* out, const std::uint8_t* from, std::size_t n) noexcept;
}  // namespace detail

/// From this many bytes on, copy_to_output takes its own way.
inline constexpr std::size_t long_copy_bytes = 4096;

/// memcpy of `n` bytes from `from` to `out` (which do not overlap). From
/// long_copy_bytes on, built for an `out` that the cache does not hold yet
/// (the usual case in a large message): where the processor has AVX2, 128
/// bytes a step with the output a kilobyte ahead fetched early, which keeps
/// more lines on their way than memcpy does. O(n).
inline void copy_to_output(std::uint8_t* out, const std::uint8_t* from, std::size_t n) noexcept {
    if (n >= long_copy_bytes) detail::copy_long_to_output(out, from, n);
    else if (n != 0) std::memcpy(out, from, n);
}

}  // namespace orvane::ser::wire
