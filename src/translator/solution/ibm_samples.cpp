#include "translator/solution/ibm_samples.hpp"

#include <algorithm>
#include <string>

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

/// For each of the first `used` ordering variables, the column its values
/// go to; the first without one is the error.
std::expected<std::vector<std::size_t>, SolutionError> target_columns(const std::vector<SampleColumn>& columns,
                                                                     std::span<const VarRef> orderings,
                                                                     std::size_t used) {
    std::vector<std::size_t> targets(used);
    for (std::size_t i = 0; i < used; ++i) {
        const auto column = column_of(columns, orderings[i].id);
        if (!column) return std::unexpected(err::sample_unexpected_variable(slot_name(orderings[i])));
        targets[i] = *column;
    }
    return targets;
}

}  // namespace

std::expected<Solution, SolutionError> ibm_samples_to_solution(std::span<const std::vector<std::int64_t>> samples,
                                                               std::span<const VarRef> orderings,
                                                               std::span<const double> energies,
                                                               std::span<const std::uint64_t> counts,
                                                               std::optional<Timing> timing, const EnvHandle& env) {
    const std::size_t rows = std::min({samples.size(), energies.size(), counts.size()});
    Solution s;
    s.add_env_columns(env, rows);
    s.timing = std::move(timing);
    s.variable_names = variable_names(env);
    if (rows == 0) return s;

    const std::size_t width = s.samples.size();
    // Every row that gets past the length test has `width` positions, so the
    // same ordering prefix is in use for all of them.
    const std::size_t used = std::min(width, orderings.size());
    std::vector<std::size_t> targets;
    std::vector<std::int64_t> scratch(width);
    s.counts.reserve(rows);
    auto& raw = s.raw_energies.emplace();
    raw.reserve(rows);
    for (std::size_t k = 0; k < rows; ++k) {
        const std::vector<std::int64_t>& sample = samples[k];
        if (sample.size() != width) return std::unexpected(err::sample_incorrect_length());
        if (k == 0) {
            auto resolved = target_columns(s.samples, orderings, used);
            if (!resolved) return std::unexpected(std::move(resolved.error()));
            targets = std::move(*resolved);
        }
        std::ranges::fill(scratch, 0);
        for (std::size_t i = 0; i < used; ++i) scratch[targets[i]] = sample[i];
        for (std::size_t j = 0; j < width; ++j)
            if (!s.samples[j].push_i64(scratch[j])) return std::unexpected(err::sample_incompatible_vtype());
        s.counts.push_back(counts[k]);
        raw.push_back(energies[k]);
        ++s.n_samples;
    }
    return s;
}

}  // namespace orvane
