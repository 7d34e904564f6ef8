#include "translator/solution/ibm_samples.hpp"

#include <algorithm>
#include <string>

#include "core/panic.hpp"
#include "translator/solution/column_fill.hpp"
#include "translator/solution/strided.hpp"

namespace orvane {
namespace {

namespace err = solution_error;

/// The position of the column whose VarId is `id`, if any. Columns come in
/// ascending slot order; without removed slots column `id` is the one.
/// O(1) then, else O(log columns).
std::optional<std::size_t> column_of(const std::vector<SampleColumn>& columns, VarId id) {
    const std::size_t guess = index_of(id);
    if (guess < columns.size() && columns[guess].varid() == id) return guess;
    const auto found = std::ranges::lower_bound(columns, index_of(id), {},
                                                [](const SampleColumn& c) { return index_of(c.varid()); });
    if (found == columns.end() || found->varid() != id) return std::nullopt;
    return static_cast<std::size_t>(found - columns.begin());
}

/// The name in the slot of `ref` in its own environment: a removed
/// variable's slot says "GHOST_VAR".
std::string slot_name(const VarRef& ref) {
    return ref.env.with_read([&](const Environment& e) {
        const std::size_t index = index_of(ref.id);
        return index < e.slot_count() ? e.slot(index).name : VariableRecord::ghost().name;
    });
}

/// For each column, the sample position that feeds it: the last of the
/// first `used` ordering variables whose id is the column's VarId, else
/// kNoSourceColumn. The first variable in use without a column is the error.
std::expected<std::vector<std::size_t>, SolutionError> source_positions(const std::vector<SampleColumn>& columns,
                                                                       std::span<const VarRef> orderings,
                                                                       std::size_t used) {
    std::vector<std::size_t> source(columns.size(), kNoSourceColumn);
    for (std::size_t i = 0; i < used; ++i) {
        const auto column = column_of(columns, orderings[i].id);
        if (!column) return std::unexpected(err::sample_unexpected_variable(slot_name(orderings[i])));
        source[*column] = i;
    }
    return source;
}

}  // namespace

std::expected<Solution, SolutionError> ibm_samples_to_solution(const IntRows& samples,
                                                               std::span<const VarRef> orderings,
                                                               std::span<const double> energies,
                                                               std::span<const std::uint64_t> counts,
                                                               std::optional<Timing> timing, const EnvHandle& env) {
    const std::size_t rows = std::min({samples.size(), energies.size(), counts.size()});
    Solution s;
    s.add_env_columns(env, 0);  // fill_columns sizes them
    s.timing = std::move(timing);
    s.variable_names = variable_names(env);
    if (rows == 0) return s;

    // The rows before the first of another length than the columns are the
    // ones a walk row by row would take in before failing there.
    const std::size_t width = s.samples.size();
    std::size_t fitting = 0;
    while (fitting < rows && samples.length(fitting) == width) ++fitting;
    if (fitting == 0) return std::unexpected(err::sample_incorrect_length());
    // Every row taken has `width` positions: the same ordering prefix is in use for all.
    auto source = source_positions(s.samples, orderings, std::min(width, orderings.size()));
    if (!source) return std::unexpected(std::move(source.error()));
    ORVANE_CHECK(samples.values.size() >= fitting * width, "rows beyond their values");
    const StridedTable<std::int64_t> table{
        reinterpret_cast<const std::byte*>(samples.values.data()), fitting, width,
        static_cast<std::ptrdiff_t>(width * sizeof(std::int64_t)), sizeof(std::int64_t)};
    if (!fill_columns(s.samples, table, *source, fitting)) return std::unexpected(err::sample_incompatible_vtype());
    if (fitting < rows) return std::unexpected(err::sample_incorrect_length());

    s.counts.assign(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(rows));
    s.raw_energies.emplace(energies.begin(), energies.begin() + static_cast<std::ptrdiff_t>(rows));
    s.n_samples = rows;
    return s;
}

}  // namespace orvane
