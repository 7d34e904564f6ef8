// The quadratic part of an expression: one row per variable, each row the
// pairs (neighbour, coefficient) sorted by neighbour, the pair {i, j} stored
// once in the row of min(i, j).
//
// The dense form has a row for every slot; here only rows that hold an
// entry are stored (an empty row is never kept), keyed by row index in an
// IndexedEntries. A pair is found by locating its row, then bisecting it;
// appending a neighbour above the row's last one is O(1), any other insertion
// moves the rest of that row.
#pragma once

#include "core/util/small_vector.hpp"
#include <cstddef>
#include <cstdint>

#include "core/expression/indexed_entries.hpp"
#include "core/expression/quad_entry.hpp"
#include "core/variable/varid.hpp"

namespace orvane::expression_detail {

/// One row: its first entry lives inside the row (a product of two variables allocates nothing).
using QuadRow = SmallVector<QuadEntry, 1>;

class QuadraticPart {
public:
    /// True when some row holds an entry.
    [[nodiscard]] bool has_entries() const noexcept { return !rows_.empty(); }
    /// Number of stored entries. O(rows).
    [[nodiscard]] std::size_t entry_count() const;
    /// Number of rows that hold entries.
    [[nodiscard]] std::size_t row_count() const noexcept { return rows_.count(); }

    /// The coefficient of (row r, neighbour k >= r), inserted as 0.0 at its sorted place when absent.
    double& entry(VarId r, VarId k);
    /// The coefficient of the pair {i, j}, or 0.0 when not stored.
    [[nodiscard]] double coefficient(VarId i, VarId j) const;
    /// The row of r, or nullptr when it holds nothing.
    [[nodiscard]] const QuadRow* row(VarId r) const { return rows_.find(r); }
    /// The row of r for appending, created empty when absent (the caller must append).
    QuadRow& row_for_append(VarId r) {
        return *rows_.find_or_insert(r, [] { return QuadRow(); }).first;
    }
    /// Makes room for `n` rows in all.
    void reserve_rows(std::size_t n) { rows_.reserve(n); }

    /// Removes entries whose coefficient compares equal to 0.0 and the rows they empty.
    void prune_zeros();
    /// Multiplies every coefficient by x.
    void scale(double x);
    /// Flips the sign of every coefficient.
    void negate();
    /// Drops the rows of index n and above.
    void drop_rows_from(std::uint64_t n);
    void normalize() { rows_.normalize(); }

    /// f(row, neighbour, coefficient) for every entry, rows ascending, each row in order.
    template <class F>
    void for_each(F&& f) const {
        rows_.for_each_ascending([&](VarId r, const QuadRow& row) {
            for (const QuadEntry& e : row) f(r, e.neighbour, e.coef);
        });
    }
    /// f(row index, row) for every row with entries, ascending.
    template <class F>
    void for_each_row(F&& f) const {
        rows_.for_each_ascending(f);
    }
    /// Rows in storage order, for passes that touch every entry.
    [[nodiscard]] auto stored_rows() const { return rows_.slots(); }

private:
    IndexedEntries<QuadRow, 1> rows_;
};

}  // namespace orvane::expression_detail
