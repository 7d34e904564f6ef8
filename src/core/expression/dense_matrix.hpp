// A read-only square matrix somewhere in memory, addressed by byte strides.
//
// Element (i, j) lies at `data + i * row_step + j * col_step`; the steps may
// be any value (negative, zero, not a multiple of the element size, the two
// swapped for column-major storage), so one view covers every layout of an
// array without copying it. Elements are 64-bit floats or signed 64-bit
// integers; an integer is read as the nearest 64-bit float.
//
// The view does not own its memory and cannot check it: whoever makes one
// promises that every (i, j) with i, j < n addresses a readable element for
// as long as the view is used. row_major() builds the checked view of a span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/panic.hpp"

namespace orvane {

struct DenseMatrixView {
    enum class Element : std::uint8_t { f64, i64 };

    const std::byte* data = nullptr;
    std::uint32_t n = 0;           ///< rows and columns
    std::ptrdiff_t row_step = 0;   ///< bytes from (i, j) to (i + 1, j)
    std::ptrdiff_t col_step = 0;   ///< bytes from (i, j) to (i, j + 1)
    Element element = Element::f64;

    /// The n×n matrix stored row by row at the front of `values`; fewer than
    /// n·n values is a fatal error.
    static DenseMatrixView row_major(std::span<const double> values, std::uint32_t n) {
        const std::uint64_t cells = std::uint64_t{n} * n;
        if (cells > values.size()) [[unlikely]] panic_index("dense quadratic matrix", cells - 1, values.size());
        return {reinterpret_cast<const std::byte*>(values.data()), n,
                static_cast<std::ptrdiff_t>(std::size_t{n} * sizeof(double)), sizeof(double), Element::f64};
    }

    /// The first byte of element (i, j) (i, j < n, not checked).
    [[nodiscard]] const std::byte& raw_address(std::uint32_t i, std::uint32_t j) const noexcept {
        return data[static_cast<std::ptrdiff_t>(i) * row_step + static_cast<std::ptrdiff_t>(j) * col_step];
    }
    /// Element (i, j) as read from memory (i, j < n, not checked).
    template <class T>
    [[nodiscard]] T raw(std::uint32_t i, std::uint32_t j) const noexcept {
        T v;
        std::memcpy(&v, data + static_cast<std::ptrdiff_t>(i) * row_step + static_cast<std::ptrdiff_t>(j) * col_step,
                    sizeof v);
        return v;
    }
    /// Element (i, j) as a 64-bit float (i, j < n, not checked).
    [[nodiscard]] double at(std::uint32_t i, std::uint32_t j) const noexcept {
        return element == Element::f64 ? raw<double>(i, j) : static_cast<double>(raw<std::int64_t>(i, j));
    }
};

}  // namespace orvane
