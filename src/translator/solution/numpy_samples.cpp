#include "translator/solution/numpy_samples.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "core/panic.hpp"
#include "translator/solution/column_fill.hpp"

namespace orvane {
namespace {

namespace err = solution_error;

/// The first row whose count or index is missing or whose index lies at or
/// past the end of energies, or `rows` when there is none; `why` gets the
/// fatal text. O(rows).
std::size_t first_fatal_row(std::size_t rows, const StridedVector<std::uint64_t>& counts,
                            const StridedVector<std::uint64_t>& indices, const StridedVector<double>& energies,
                            std::string& why) {
    const std::size_t present = std::min({rows, counts.size, indices.size});
    for (std::size_t k = 0; k < present; ++k) {
        const std::uint64_t index = indices[k];
        if (index >= energies.size) [[unlikely]] {
            why = "energies: " + index_out_of_bounds_text(energies.size, index);
            return k;
        }
    }
    if (present == rows) return rows;
    why = present >= counts.size ? "counts: " + index_out_of_bounds_text(counts.size, present)
                                 : "indices: " + index_out_of_bounds_text(indices.size, present);
    return present;
}

}  // namespace

std::expected<Solution, SolutionError> numpy_samples_to_solution(const StridedTable<double>& samples,
                                                                 const StridedVector<std::uint64_t>& counts,
                                                                 const StridedVector<std::uint64_t>& indices,
                                                                 const StridedVector<double>& energies,
                                                                 std::optional<Timing> timing, const EnvHandle& env) {
    const std::size_t rows = samples.rows;
    Solution s;
    // No room reserved ahead: the columns are sized once the table's shape
    // has been checked against them, so a table that does not fit the
    // environment allocates nothing for its rows.
    s.add_env_columns(env, 0);
    s.timing = std::move(timing);
    s.variable_names = variable_names(env);
    if (rows == 0) return s;

    std::string why;
    const std::size_t fatal_row = first_fatal_row(rows, counts, indices, energies, why);
    if (fatal_row == 0) panic(why);
    if (samples.cols != s.samples.size()) return std::unexpected(err::sample_incorrect_length());
    std::vector<std::size_t> source(s.samples.size());
    std::iota(source.begin(), source.end(), std::size_t{0});
    if (!fill_columns(s.samples, samples, source, fatal_row)) return std::unexpected(err::sample_incompatible_vtype());
    if (fatal_row < rows) panic(why);

    s.counts.resize(rows);
    auto& raw = s.raw_energies.emplace(rows);
    for (std::size_t k = 0; k < rows; ++k) {
        s.counts[k] = counts[k];
        raw[k] = energies[indices[k]];
    }
    s.n_samples = rows;
    return s;
}

}  // namespace orvane
