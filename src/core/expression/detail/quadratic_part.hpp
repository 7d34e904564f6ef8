// The quadratic part of an expression: one row per variable, each row the
// pairs (neighbour, coefficient) sorted by neighbour, the pair {i, j} stored
// once in the row of min(i, j).
//
// The dense form has a row for every slot; here only rows that hold an
// entry are stored (an empty row is never kept), keyed by row index in an
// IndexedEntries. The entries of all rows sit in one pool: a row is a place
// in it (start, size, room). A row grows in its room, at the end of the pool
// in place, and elsewhere by moving to the end of the pool with twice its
// size as room; the place it leaves is waste, and once the waste outgrows
// the rows the pool is packed again. A copy packs: rows ascending, back to
// back, without room to spare, in one block. So copying costs two
// allocations (the row index and the pool), whatever the number of rows,
// and a part built row by row in ascending order is already packed.
//
// Costs, n entries in all, r in the row concerned: a pair is found by
// locating its row (IndexedEntries) and bisecting it, O(log n); appending
// above a row's last neighbour O(1) amortized; any other insertion moves the
// rest of that row, O(r); a copy O(n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/util/interrupt.hpp"
#include "core/expression/indexed_entries.hpp"
#include "core/expression/quad_entry.hpp"
#include "core/util/small_vector.hpp"
#include "core/variable/varid.hpp"

namespace orvane::expression_detail {

/// Where the entries of one row sit in the pool.
struct RowPlace {
    std::uint32_t start;  ///< first entry
    std::uint32_t size;   ///< entries held
    std::uint32_t room;   ///< entries the place can hold (size included)
};

class QuadraticPart {
public:
    using Pool = SmallVector<QuadEntry, 1>;
    using Rows = IndexedEntries<RowPlace, 1>;

    QuadraticPart() = default;
    /// Takes over rows placed back to back in `pool` (each holding entries,
    /// its neighbours ascending, no room to spare) as they are. O(1).
    QuadraticPart(Rows rows, Pool pool, std::size_t entries) noexcept
        : rows_(std::move(rows)), pool_(std::move(pool)), entries_(entries), rooms_(entries) {}
    /// Packs: the copy's rows ascend, back to back, in one pool. O(n).
    QuadraticPart(const QuadraticPart& o);
    QuadraticPart(QuadraticPart&&) noexcept = default;
    QuadraticPart& operator=(const QuadraticPart& o);
    QuadraticPart& operator=(QuadraticPart&&) noexcept = default;
    ~QuadraticPart() = default;

    /// True when some row holds an entry.
    [[nodiscard]] bool has_entries() const noexcept { return !rows_.empty(); }
    /// Number of stored entries.
    [[nodiscard]] std::size_t entry_count() const noexcept { return entries_; }
    /// Number of rows that hold entries.
    [[nodiscard]] std::size_t row_count() const noexcept { return rows_.count(); }

    /// The coefficient of (row r, neighbour k >= r), inserted as 0.0 at its sorted place when absent.
    double& entry(VarId r, VarId k);
    /// The coefficient of the pair {i, j}, or 0.0 when not stored.
    [[nodiscard]] double coefficient(VarId i, VarId j) const;
    /// The entries of row r (empty when it holds none).
    [[nodiscard]] std::span<const QuadEntry> row(VarId r) const {
        const RowPlace* p = rows_.find(r);
        return p != nullptr ? entries_of(*p) : std::span<const QuadEntry>();
    }
    /// Appends `e` to row r, whose last neighbour (if any) must lie below e's (not checked). O(1) amortized.
    void append(VarId r, QuadEntry e) { append_above(r, e); }
    /// Appends `e` to row r when its neighbour lies above the row's last
    /// one (or the row holds nothing); false (nothing changed) otherwise.
    bool append_above(VarId r, QuadEntry e);
    /// Stores `entries` (ascending neighbours, at least one) as row r, which
    /// must hold nothing yet; false (nothing changed) when it does. O(|entries|).
    bool assign_row(VarId r, std::span<const QuadEntry> entries);
    /// Space for `max` entries at the end of the pool, to be filled and
    /// taken as a row by close_row(); valid until the pool changes otherwise.
    std::span<QuadEntry> open_row(std::size_t max);
    /// The space open_row() gave, as it stands.
    [[nodiscard]] std::span<const QuadEntry> open_entries() const noexcept {
        return {pool_.data() + pool_.size() - open_, open_};
    }
    /// Takes the first `count` entries (ascending neighbours, count <= max)
    /// of the space open_row() gave as row r, which must hold nothing, and
    /// gives the rest back; false (all of it given back) when r holds entries.
    bool close_row(VarId r, std::size_t count);
    /// Room for `rows` more rows and `entries` more entries without moving the index or the pool.
    void reserve(std::size_t rows, std::size_t entries);
    /// One row of an addition: at most `entries` new entries in row `row`.
    struct RowGrowth {
        VarId row;
        std::size_t entries;
    };
    /// Room for an addition that inserts (entry(), append_above()) at most
    /// the entries of `rows` into each row, one row after the other in the
    /// order given: those insertions then neither allocate nor pack. Packs
    /// first when the pool holds more waste than rows. No visible change;
    /// std::bad_alloc leaves the part as it was. O(|rows| log n).
    void make_room(std::span<const RowGrowth> rows);

    /// True when every stored pair of either part has the same coefficient
    /// in the other, a missing pair counting as 0.0. Counts each pair in
    /// `count`; false at once when it tells to stop. O(n log n).
    [[nodiscard]] static bool pairs_equal(const QuadraticPart& a, const QuadraticPart& b, InterruptCheck& count);
    /// True when some entry compares equal to 0.0 (what prune_zeros removes).
    [[nodiscard]] bool has_zero() const noexcept;
    /// True when the row index is in canonical order (normalize() would change nothing).
    [[nodiscard]] bool normalized() const noexcept { return rows_.normalized(); }
    /// Removes entries whose coefficient compares equal to 0.0 and the rows they empty.
    void prune_zeros();
    /// Multiplies every coefficient by x.
    void scale(double x);
    /// Flips the sign of every coefficient.
    void negate();
    /// Drops the rows of index n and above.
    void drop_rows_from(std::uint64_t n);
    void normalize() { rows_.normalize(); }

    /// The row order of the walks below, for walks that must allocate
    /// nothing (as `rows`): empty when the rows are stored in order. Valid
    /// until the part changes. O(rows), or O(rows log rows) out of order.
    [[nodiscard]] std::vector<std::uint32_t> ascending_rows() const {
        return normalized() ? std::vector<std::uint32_t>() : rows_.ascending_positions();
    }
    /// f(row, neighbour, coefficient) for every entry, rows ascending, each
    /// row in order; through `rows` (ascending_rows()) when given.
    template <class F>
    void for_each(F&& f, std::span<const std::uint32_t> rows = {}) const {
        rows_.for_each_ascending(
            [&](VarId r, const RowPlace& p) {
                for (const QuadEntry& e : entries_of(p)) f(r, e.neighbour, e.coef);
            },
            rows);
    }
    /// f(row index, std::span<const QuadEntry>) for every row with entries,
    /// ascending; through `rows` (ascending_rows()) when given.
    template <class F>
    void for_each_row(F&& f, std::span<const std::uint32_t> rows = {}) const {
        rows_.for_each_ascending([&](VarId r, const RowPlace& p) { f(r, entries_of(p)); }, rows);
    }
    /// f(row index, std::span<const QuadEntry>) for every row with entries, in storage order.
    template <class F>
    void for_each_stored_row(F&& f) const {
        for (const auto& slot : rows_.slots()) f(slot.id, entries_of(slot.value));
    }

private:

    [[nodiscard]] std::span<const QuadEntry> entries_of(const RowPlace& p) const noexcept {
        return {pool_.data() + p.start, p.size};
    }
    [[nodiscard]] bool at_end(const RowPlace& p) const noexcept {
        return std::size_t{p.start} + p.room == pool_.size();
    }
    /// The place of row r, a new empty one at the end of the pool when absent.
    RowPlace& place_of(VarId r);
    /// Makes room for one more entry in the row of place `p` (moving it
    /// when it has none); returns `p` (the pool may have moved).
    RowPlace& widen(RowPlace& p);
    /// Packs the pool when its waste outgrows the rows.
    void pack_if_wasteful();
    /// Rows ascending, back to back, without spare room.
    void pack();
    /// The pool grown by n entries; past 2^32 entries a fatal error.
    void extend_pool(std::size_t n);

    Rows rows_;
    Pool pool_;
    std::size_t open_ = 0;     ///< entries at the end of the pool given out by open_row()
    std::size_t entries_ = 0;  ///< sum of the rows' sizes
    std::size_t rooms_ = 0;    ///< sum of the rows' rooms (the rest of the pool is waste)
};

}  // namespace orvane::expression_detail
