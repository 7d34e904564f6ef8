// The rows a solution builder has kept so far, found again by value.
//
// Rows are compared value by value as 64-bit floats: 0.0 equals -0.0 and a
// NaN equals nothing, so a row holding a NaN is never found. A hash index
// finds the earlier equal row in expected constant time per row instead of
// a scan over every kept row; since kept rows are pairwise distinct, at most
// one of them equals a row.
//
// A row whose every value its column type holds exactly (an integral value
// in range for Binary, Spin and Integer, anything but NaN for Real) is kept
// in the column types' own widths, one row after the other (Real values with
// -0.0 read as 0.0): equal rows have equal bytes then, and a Binary row costs
// one byte per value. Any other row keeps its floats. Two rows equal as floats
// are always of the same kind, so each kind is only compared with its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/variable/vtype.hpp"

namespace orvane {

class DistinctRows {
public:
    /// Rows of the given column types (no ghosts). O(columns).
    explicit DistinctRows(const std::vector<Vtype>& column_types);

    /// What find learnt about a row, for keep.
    struct Lookup {
        bool indexable = false;             ///< no NaN, and every value fits its column
        bool exact = false;                 ///< every value held exactly by its column
        std::uint64_t hash = 0;
        std::optional<std::uint64_t> row;   ///< the earlier kept row equal to it
    };

    /// The earlier kept row equal to `values` (one per column), if any. A
    /// row holding a NaN or a value its column cannot hold is never found.
    /// O(columns) expected.
    [[nodiscard]] Lookup find(std::span<const double> values);
    /// Keeps the row that the last find looked up as row `row`; a row that
    /// is not indexable is not kept. O(columns) amortised.
    void keep(const Lookup& lookup, std::span<const double> values, std::uint64_t row);

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t row = kEmpty;
        std::uint64_t offset = 0;  ///< in packed_ (exact rows) or floats_
        bool exact = false;
    };
    static constexpr std::uint64_t kEmpty = UINT64_MAX;

    /// Packs `values` into scratch_; false when one is NaN or does not fit.
    bool pack(std::span<const double> values, bool& exact);
    [[nodiscard]] bool equal(std::span<const double> values, const Slot& slot) const;
    void grow();

    std::vector<Vtype> types_;
    std::vector<std::uint8_t> scratch_;  ///< the row of the last find, packed
    std::vector<std::uint8_t> packed_;   ///< exact kept rows, one after the other
    std::vector<double> floats_;         ///< the other kept rows
    std::vector<Slot> slots_;            ///< open addressing, linear probing, a power of two in size
    std::size_t used_ = 0;
};

}  // namespace orvane
