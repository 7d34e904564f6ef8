// Read-only arrays somewhere in memory, addressed by byte strides.
//
// Element i of a vector lies at `data + i * step`, element (r, c) of a table
// at `data + r * row_step + c * col_step`; the steps may be any value
// (negative, zero, not a multiple of the element size, the two of a table
// swapped for column-major storage), so one view covers every layout of a
// numpy array without copying it. Elements are read with memcpy: nothing
// needs to be aligned.
//
// A view does not own its memory and cannot check it: whoever makes one
// promises that every index below the extents addresses a readable element
// for as long as the view is used.
#pragma once

#include <cstddef>
#include <cstring>

namespace orvane {

template <class T>
struct StridedVector {
    const std::byte* data = nullptr;
    std::size_t size = 0;
    std::ptrdiff_t step = sizeof(T);

    /// Element `i` (below size, not checked).
    [[nodiscard]] T operator[](std::size_t i) const noexcept {
        T v;
        std::memcpy(&v, data + static_cast<std::ptrdiff_t>(i) * step, sizeof v);
        return v;
    }
};

template <class T>
struct StridedTable {
    const std::byte* data = nullptr;
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::ptrdiff_t row_step = 0;  ///< bytes from (r, c) to (r + 1, c)
    std::ptrdiff_t col_step = 0;  ///< bytes from (r, c) to (r, c + 1)

    /// Element (r, c) (below the extents, not checked).
    [[nodiscard]] T at(std::size_t r, std::size_t c) const noexcept {
        T v;
        std::memcpy(&v,
                    data + static_cast<std::ptrdiff_t>(r) * row_step + static_cast<std::ptrdiff_t>(c) * col_step,
                    sizeof v);
        return v;
    }
};

}  // namespace orvane
