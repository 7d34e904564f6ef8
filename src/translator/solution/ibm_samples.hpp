// IBM sampler results, as plain rows, into solutions.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/solution/solution.hpp"
#include "core/solution/solution_error.hpp"
#include "core/solution/timing.hpp"

namespace orvane {

/// A new solution over env's live variables (their columns and names, sense
/// Min, `timing`) with one row per k below the shortest of `samples`,
/// `energies` and `counts`: row k holds samples[k] placed by `orderings`,
/// count counts[k] and raw energy energies[k]; raw_energies stays absent
/// without rows.
///
/// Position i of a sample (below both its length and orderings.size())
/// holds the value of orderings[i]; the value goes to the column whose
/// VarId is that variable's id (its environment is not compared with env).
/// A variable named twice keeps the later value; a column no position feeds
/// holds 0. Values enter through push_i64 (Binary 0..255, Spin -128..127).
///
/// Failures, in the order met, row by row: a sample whose length differs
/// from the number of columns (sample_incorrect_length); at the first row
/// that passes, an ordering variable in use whose id has no column
/// (sample_unexpected_variable with the name of its slot, read under its
/// environment's lock); a value that does not fit its column
/// (sample_incompatible_vtype). Locks env twice, once for the columns, once
/// for the names. O(rows × columns + orderings × log columns).
std::expected<Solution, SolutionError> ibm_samples_to_solution(std::span<const std::vector<std::int64_t>> samples,
                                                               std::span<const VarRef> orderings,
                                                               std::span<const double> energies,
                                                               std::span<const std::uint64_t> counts,
                                                               std::optional<Timing> timing, const EnvHandle& env);

}  // namespace orvane
