// IBM sampler results, as plain rows, into solutions.
#pragma once

#include <cstddef>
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

/// Rows of integers of any lengths, stored one after another: row k holds
/// values[ends[k - 1], ends[k]) (from 0 for row 0).
struct IntRows {
    std::vector<std::int64_t> values;
    std::vector<std::size_t> ends;  ///< per row, one past its last value; ascending, the last values.size()

    /// Number of rows.
    [[nodiscard]] std::size_t size() const noexcept { return ends.size(); }
    /// Number of values of row `k` (below size()).
    [[nodiscard]] std::size_t length(std::size_t k) const noexcept { return ends[k] - (k == 0 ? 0 : ends[k - 1]); }
};

/// A new solution over env's live variables (their columns and names, sense
/// Min, `timing`) with one row per k below the shortest of `samples`,
/// `energies` and `counts`: row k holds samples row k placed by `orderings`,
/// count counts[k] and raw energy energies[k]; raw_energies stays absent
/// without rows.
///
/// Position i of a sample (below both its length and orderings.size())
/// holds the value of orderings[i]; the value goes to the column whose
/// VarId is that variable's id (its environment is not compared with env).
/// A variable named twice keeps the later value; a column no position feeds
/// holds 0. Values enter as push_i64 takes them (Binary 0..255, Spin
/// -128..127, Integer any, Real the nearest float).
///
/// Failures are those of a walk row by row: a sample whose length differs
/// from the number of columns (sample_incorrect_length); at the first row
/// that passes, an ordering variable in use whose id has no column
/// (sample_unexpected_variable with the name in its slot, read under its
/// own environment's lock); a value that does not fit its column
/// (sample_incompatible_vtype). Locks env twice, once for the columns, once
/// for the names. O(rows × columns + orderings × log columns).
std::expected<Solution, SolutionError> ibm_samples_to_solution(const IntRows& samples,
                                                               std::span<const VarRef> orderings,
                                                               std::span<const double> energies,
                                                               std::span<const std::uint64_t> counts,
                                                               std::optional<Timing> timing, const EnvHandle& env);

}  // namespace orvane
