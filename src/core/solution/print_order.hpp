// The order in which the solution tables list rows, best first.
//
// Keys, the first that separates two rows deciding: feasible before
// infeasible (only with a feasibility list); the larger factor x objective
// value (only with objective values); the larger factor x raw energy (only
// with raw energies); the larger count; the lower row index. The factor is
// -1 for Min and +1 for Max, so Min lists the lowest objective first.
//
// A NaN product orders after every number and two NaN products pass to the
// next key, so the relation is a total order even with NaN values, and the
// first k rows of the order can be selected without sorting every row.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "core/solution/solution.hpp"

namespace orvane {

/// Success when counts and every present feasibility, objective and raw
/// energy list hold an entry for every row; otherwise the index text of the
/// first short list. The order reads these lists only after this check. O(1).
[[nodiscard]] std::expected<void, SolutionError> check_print_lists(const Solution& s);

/// Whether row `a` comes before row `b` by the keys before the row index.
/// The lists must have passed check_print_lists. O(1).
[[nodiscard]] bool print_row_less(const Solution& s, double factor, std::uint64_t a, std::uint64_t b);

/// The first `k` rows of the print order (every row when k >= n_samples), in
/// order: the same rows in the same order as a stable sort of all rows by
/// print_row_less. Fails as check_print_lists. O(n_samples log k) time, O(k) memory.
[[nodiscard]] std::expected<std::vector<std::uint64_t>, SolutionError> first_in_print_order(const Solution& s,
                                                                                           std::uint64_t k);

/// Every row in print order. Fails as check_print_lists. O(n_samples log n_samples).
[[nodiscard]] std::expected<std::vector<std::uint64_t>, SolutionError> print_order(const Solution& s);

}  // namespace orvane
