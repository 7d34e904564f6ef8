/*
 * Gives one position-based way to read a sample that is either a row of a solution stored by
 * columns or an owned record. The SampleRef methods branch on is_view(): a view indexes the
 * solution's columns first and the row second, an owned sample indexes its own vectors. A position
 * found by name or VarId is what get and value_at take. The two next_value functions walk the same
 * positions with a cursor that the caller keeps.
 */
#include "core/solution/sample.hpp"

namespace orvane {

std::expected<void, SolutionError> SampleRef::check_row() const {
    if (is_view()) return solution_->check_row(row_);
    return {};
}

std::size_t SampleRef::value_count() const noexcept {
    return is_view() ? solution_->samples.size() : owned_->actual.size();
}

// An owned sample counts names here but values in value_count, so with 3 names and 2 values the
// two give 3 and 2.
std::size_t SampleRef::length() const noexcept {
    return is_view() ? solution_->samples.size() : owned_->variable_names.size();
}

std::expected<SampleValue, SolutionError> SampleRef::value_at(std::size_t k) const {
    if (!is_view()) {
        if (k >= owned_->actual.size()) [[unlikely]]
            return std::unexpected(solution_error::index_out_of_bounds(owned_->actual.size(), k));
        return owned_->actual[k];
    }
    // Get returns nothing both for a missing column and for a column too short for the row, so a
    // view reports the two cases with the same error.
    if (auto v = get(k)) return *v;
    return std::unexpected(solution_error::unwrap_none());
}

std::optional<SampleValue> SampleRef::get(std::size_t k) const noexcept {
    if (!is_view()) {
        if (k >= owned_->actual.size()) return std::nullopt;
        return owned_->actual[k];
    }
    if (k >= solution_->samples.size()) return std::nullopt;
    auto v = solution_->samples[k].read(row_);
    if (!v) return std::nullopt;
    return *v;
}

std::optional<std::size_t> SampleRef::position_of(std::string_view name) const noexcept {
    if (is_view() && row_ >= solution_->n_samples) return std::nullopt;
    const auto& names = is_view() ? solution_->variable_names : owned_->variable_names;
    // The names are not matched against the values, so the position found may lie past the last
    // value; get then returns nothing for it.
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == name) return k;
    return std::nullopt;
}

std::optional<std::size_t> SampleRef::position_of(VarId id) const noexcept {
    if (!is_view()) {
        const auto& ids = owned_->var_indices;
        for (std::size_t k = 0; k < ids.size(); ++k)
            if (ids[k] == id) return k;
        return std::nullopt;
    }
    const auto& columns = solution_->samples;
    for (std::size_t k = 0; k < columns.size(); ++k)
        if (columns[k].varid() == id) return k;
    return std::nullopt;
}

std::size_t SampleRef::named_count() const noexcept {
    const std::size_t names = is_view() ? solution_->variable_names.size() : owned_->variable_names.size();
    const std::size_t values = value_count();
    // With 3 names and 2 values this gives 2, so positions 0 and 1 are in range for name_at, which
    // indexes without a check.
    return names < values ? names : values;
}

std::string_view SampleRef::name_at(std::size_t k) const noexcept {
    return is_view() ? solution_->variable_names[k] : owned_->variable_names[k];
}

std::vector<VarId> SampleRef::var_ids() const {
    if (!is_view()) return owned_->var_indices;
    std::vector<VarId> ids;
    ids.reserve(solution_->samples.size());
    for (const SampleColumn& c : solution_->samples) ids.push_back(c.varid());
    return ids;
}

std::expected<SampleValue, SolutionError> next_value(const Solution& locked, std::uint64_t row,
                                                     std::size_t& position) {
    if (position >= locked.samples.size()) return SampleEnd{};
    if (auto id = Solution::position_id(position); !id) return std::unexpected(std::move(id.error()));
    auto v = locked.samples[position].read(row);
    // The cursor moves only after a successful read, so a retry after an error meets the same
    // column again.
    if (v) ++position;
    return v;
}

SampleValue next_value(const SampleOwned& sample, std::size_t& position) {
    if (position >= sample.actual.size()) return SampleEnd{};
    return sample.actual[position++];
}

}  // namespace orvane
