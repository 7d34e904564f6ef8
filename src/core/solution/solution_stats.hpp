// Statistics of an evaluated solution and its best row.
//
// The per-row lists need not have n_samples entries: each statistic pairs
// the list it reads with the counts row by row up to the shorter of the two.
// Sums of counts are taken in 128 bits, so they never wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "core/solution/solution.hpp"

namespace orvane {

/// Sum of count x objective value over sum of counts, both accumulated in
/// 64-bit floats in row order over the paired rows; NaN without paired rows
/// or when every count is 0. No objective values: computation "obj_values is
/// not set.". O(rows), no allocation.
[[nodiscard]] std::expected<double, SolutionError> expectation_value(const Solution& s);

/// The counts of feasible rows over all counts of the paired rows, summed as
/// integers and divided as floats; NaN without paired rows or when every
/// count is 0. No feasibility: computation "feasible is not set.". O(rows).
[[nodiscard]] std::expected<double, SolutionError> feasibility_ratio(const Solution& s);

/// The constraint position whose violations, weighted by the rows' counts,
/// are the most; the highest such position on a tie; nothing when no row has
/// a flag. No constraint flags: computation "constraints is not set.".
/// O(rows x flags), one tally of the widest row's length.
[[nodiscard]] std::expected<std::optional<std::size_t>, SolutionError> highest_constraint_violations(
    const Solution& s);

/// The stored best row, checked against the rows: nothing without one; a
/// row at or past n_samples (only a decoded blob holds one): index_out_of_range
/// "Index {i} out of bounds". O(1).
[[nodiscard]] std::expected<std::optional<std::uint64_t>, SolutionError> checked_best_row(const Solution& s);

}  // namespace orvane
