// The rows a solution builder has kept so far, found again by value.
//
// Rows are compared value by value as 64-bit floats: 0.0 equals -0.0 and a
// NaN equals nothing, so a row holding a NaN is never found. A hash index
// over the values (with -0.0 read as 0.0) finds the earlier equal row in
// expected constant time per row instead of a scan over every kept row;
// since kept rows are pairwise distinct, at most one of them equals a row.
//
// The kept values themselves are read back from the solution's columns: a
// row whose every value its column stores exactly (integral values in
// Binary, Spin and Integer columns, anything in Real ones) needs nothing
// more, and only the other rows keep a copy of their floats here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/solution/solution.hpp"

namespace orvane {

class DistinctRows {
public:
    /// The earlier kept row of `solution` equal to `values`, if any.
    /// O(columns) expected.
    [[nodiscard]] std::optional<std::uint64_t> find(std::span<const double> values,
                                                    const Solution& solution) const;
    /// Keeps row `row` of `solution`, which holds `values` as pushed. A row
    /// holding a NaN is not kept. O(columns) amortised.
    void keep(std::span<const double> values, const Solution& solution, std::uint64_t row);

private:
    static constexpr std::uint64_t kNoCopy = UINT64_MAX;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t row = UINT64_MAX;  ///< UINT64_MAX: empty
        std::uint64_t copy = kNoCopy;    ///< where the row's floats start in copies_, if kept there
    };

    [[nodiscard]] static std::optional<std::uint64_t> hash_of(std::span<const double> values) noexcept;
    [[nodiscard]] bool equal(std::span<const double> values, const Slot& slot, const Solution& solution) const;
    void grow();

    std::vector<Slot> slots_;  ///< open addressing, linear probing, a power of two in size
    std::size_t used_ = 0;
    std::vector<double> copies_;
};

}  // namespace orvane
