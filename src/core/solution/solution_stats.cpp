/*
 * Computes count-weighted figures from the per-row lists of a solution and checks its stored best
 * row. The functions are independent of each other and change nothing. A list that was never set
 * is an error, which keeps it apart from a list that is set but has no rows paired with counts:
 * the two averages give NaN for that.
 */
#include "core/solution/solution_stats.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace orvane {
namespace {

using Wide = unsigned __int128;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

std::expected<double, SolutionError> expectation_value(const Solution& s) {
    if (!s.obj_values) return std::unexpected(solution_error::computation("obj_values is not set."));
    const std::vector<double>& obj = *s.obj_values;
    const std::size_t m = std::min(obj.size(), s.counts.size());
    if (m == 0) return kNaN;
    double weights = 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const auto c = static_cast<double>(s.counts[i]);
        weights += c;
        sum += c * obj[i];
    }
    // Counts 1 and 3 with values 2 and 4 give 14 / 4 = 3.5. If all counts are 0, this is 0.0 /
    // 0.0, hence NaN.
    return sum / weights;
}

std::expected<double, SolutionError> feasibility_ratio(const Solution& s) {
    if (!s.feasible) return std::unexpected(solution_error::computation("feasible is not set."));
    const std::vector<bool>& feasible = *s.feasible;
    const std::size_t m = std::min(feasible.size(), s.counts.size());
    if (m == 0) return kNaN;
    Wide total = 0;
    Wide kept = 0;
    for (std::size_t i = 0; i < m; ++i) {
        total += s.counts[i];
        if (feasible[i]) kept += s.counts[i];
    }
    // Both sums are converted first, as an integer division would yield just 0 or 1: counts 1 and
    // 3 with the first row feasible give 0.25.
    return static_cast<double>(kept) / static_cast<double>(total);
}

std::expected<std::optional<std::size_t>, SolutionError> highest_constraint_violations(const Solution& s) {
    if (!s.constraints) return std::unexpected(solution_error::computation("constraints is not set."));
    const std::vector<FlagRow>& rows = *s.constraints;
    std::size_t positions = 0;
    // Takes the widest of all rows, paired or not, so the tally has a slot for every flag read
    // below. A shorter row adds nothing to the positions it lacks.
    for (const FlagRow& row : rows) positions = std::max(positions, row.size());
    if (positions == 0) return std::nullopt;
    std::vector<Wide> tally(positions, 0);
    const std::size_t m = std::min(rows.size(), s.counts.size());
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            if (!rows[i][j]) tally[j] += s.counts[i];
    std::size_t highest = 0;
    // The >= lets a later position win a tie: tallies 3, 5, 5 give 2. Without violations all
    // tallies are 0 and the last position is returned.
    for (std::size_t j = 1; j < positions; ++j)
        if (tally[j] >= tally[highest]) highest = j;
    return highest;
}

std::expected<std::optional<std::uint64_t>, SolutionError> checked_best_row(const Solution& s) {
    if (!s.best_sample_idx) return std::nullopt;
    if (*s.best_sample_idx >= s.n_samples)
        return std::unexpected(solution_error::index_out_of_range(*s.best_sample_idx));
    return s.best_sample_idx;
}

}  // namespace orvane
