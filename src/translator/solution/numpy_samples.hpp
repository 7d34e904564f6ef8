// Aggregated numeric sample tables (AWS Braket and numpy results) into solutions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "core/environment/environment.hpp"
#include "core/solution/solution.hpp"
#include "core/solution/solution_error.hpp"
#include "core/solution/timing.hpp"
#include "translator/solution/strided.hpp"

namespace orvane {

/// A new solution over env's live variables (their columns and names, sense
/// Min, `timing`) from a table of distinct sample rows whose columns are in
/// env's column order: row k occurred counts[k] times and its energy is
/// energies[indices[k]]. Values are converted as push_f64 converts them
/// (Binary -1 < x < 256, Spin -129 < x < 128, Integer -2^63 <= x < 2^63,
/// truncated toward zero; Real unchanged; NaN fits Real only); no test for
/// 0/1 or ±1.
///
/// With no rows: the columns and names only, no energies, no other check.
/// Otherwise the failures are those of a walk row by row: per row a missing
/// count, a missing index or an index at or past the end of energies (fatal
/// errors, in this order), at row 0 a column count other than env's
/// (sample_incorrect_length), then the row's values in column order
/// (sample_incompatible_vtype). Surplus counts and indices are ignored.
/// Locks env twice, once for the columns, once for the names.
/// O(rows × columns).
std::expected<Solution, SolutionError> numpy_samples_to_solution(const StridedTable<double>& samples,
                                                                 const StridedVector<std::uint64_t>& counts,
                                                                 const StridedVector<std::uint64_t>& indices,
                                                                 const StridedVector<double>& energies,
                                                                 std::optional<Timing> timing, const EnvHandle& env);

}  // namespace orvane
