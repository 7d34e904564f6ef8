// Filling a solution's typed columns from a strided table, column by column.
//
// The result translators receive whole tables of sample values. Pushing them
// one by one through SampleColumn's pushes costs a dispatch per value;
// filling each column with a typed loop costs one per block. The loops read
// the table in blocks of rows, so that a row-major table is read from cache
// while its columns are walked one after the other.
//
// The conversions are the pushes' own (core/solution/sample_column.hpp):
// from signed 64-bit integers as push_i64 (Binary 0..255, Spin -128..127,
// Integer any, Real the nearest float), from 64-bit floats as push_f64
// (range tested in double, then truncated toward zero; NaN fits Real only).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/solution/sample_column.hpp"
#include "translator/solution/strided.hpp"

namespace orvane {

/// The source of a column that no table column feeds: it holds zeros.
inline constexpr std::size_t kNoSourceColumn = std::numeric_limits<std::size_t>::max();

namespace column_fill_detail {

/// Converts `v` into `out`; false when it does not fit `Dest` (`out` then
/// holds some value). Branch-free, so that the loops vectorise.
template <class Dest, class Source>
inline bool convert(Source v, Dest& out) noexcept {
    if constexpr (std::is_floating_point_v<Source>) {
        // The range is tested in double before the conversion: converting a
        // double outside the target's range is undefined behaviour.
        bool fits = true;
        if constexpr (std::is_same_v<Dest, std::uint8_t>)
            fits = v > -1.0 && v < 256.0;
        else if constexpr (std::is_same_v<Dest, std::int8_t>)
            fits = v > -129.0 && v < 128.0;
        else if constexpr (std::is_same_v<Dest, std::int64_t>)
            fits = v >= -0x1p63 && v < 0x1p63;
        out = static_cast<Dest>(fits ? v : Source{});
        return fits;
    } else {
        bool fits = true;
        if constexpr (!std::is_floating_point_v<Dest>) fits = std::in_range<Dest>(v);
        out = static_cast<Dest>(v);
        return fits;
    }
}

}  // namespace column_fill_detail

/// Sets every column of `columns` to `rows` values: column p takes the
/// values of table column `source[p]` in rows 0 to rows-1, converted to its
/// type, or zeros when `source[p]` is kNoSourceColumn. `source` holds one
/// entry per column; `rows` is at most table.rows and every source below
/// table.cols (fatal error otherwise). Returns false when a value does not
/// fit its column (the columns then hold partial data; the caller drops
/// them). O(rows × columns).
template <class Source>
bool fill_columns(std::vector<SampleColumn>& columns, const StridedTable<Source>& table,
                  std::span<const std::size_t> source, std::size_t rows) {
    ORVANE_CHECK(source.size() == columns.size(), "fill_columns: one source per column");
    ORVANE_CHECK(rows <= table.rows, "fill_columns: rows beyond the table");
    for (const std::size_t c : source)
        ORVANE_CHECK(c == kNoSourceColumn || c < table.cols, "fill_columns: a source beyond the table");
    for (SampleColumn& column : columns)
        std::visit([rows](auto& col) { col.data.assign(rows, {}); }, column.storage());
    // A block of 512 rows of a row-major table touches 512 cache lines
    // (32 KiB) per column: the next columns of the same lines find them in
    // L1, and each column's walk is long enough for the hardware prefetcher.
    // Measured on 10^5 × 100 int64: 512 rows beat 8 to 128 and 4096.
    constexpr std::size_t kBlockRows = 512;
    for (std::size_t first = 0; first < rows; first += kBlockRows) {
        const std::size_t last = std::min(rows, first + kBlockRows);
        for (std::size_t p = 0; p < columns.size(); ++p) {
            const std::size_t c = source[p];
            if (c == kNoSourceColumn) continue;
            const bool fits = std::visit(
                [&](auto& col) {
                    auto* out = col.data.data();
                    const std::byte* cell = table.data + static_cast<std::ptrdiff_t>(c) * table.col_step +
                                            static_cast<std::ptrdiff_t>(first) * table.row_step;
                    bool all = true;
                    for (std::size_t r = first; r < last; ++r, cell += table.row_step) {
                        Source v;
                        std::memcpy(&v, cell, sizeof v);
                        all &= column_fill_detail::convert(v, out[r]);
                    }
                    return all;
                },
                columns[p].storage());
            if (!fits) return false;
        }
    }
    return true;
}

}  // namespace orvane
