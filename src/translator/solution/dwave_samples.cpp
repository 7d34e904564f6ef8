#include "translator/solution/dwave_samples.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/panic.hpp"
#include "core/util/text_hash.hpp"
#include "translator/solution/column_fill.hpp"

namespace orvane {
namespace {

namespace err = solution_error;

/// For each column of `s`, the table column that feeds it: the last name of
/// variables_order (paired with the table's columns up to the shorter of the
/// two) that names the column's variable. The first name env lacks, or whose
/// position lies at or past the table's columns, is the error. O(names)
/// expected.
std::expected<std::vector<std::size_t>, SolutionError> source_columns(const Solution& s,
                                                                      std::span<const std::string> variables_order,
                                                                      std::size_t table_cols) {
    const std::vector<std::string>& names = s.variable_names;
    // Sample sets mostly list the variables in the environment's order: a
    // name found at its own position needs no lookup. The map (views of the
    // record's names) is built at the first name that is not.
    std::unordered_map<std::string_view, std::size_t, TextHash, std::equal_to<>> positions;
    const auto position_of = [&](std::string_view name, std::size_t c) -> std::optional<std::size_t> {
        if (c < names.size() && names[c] == name) return c;
        if (positions.empty()) {
            positions.reserve(names.size());
            for (std::size_t p = 0; p < names.size(); ++p) positions.emplace(names[p], p);
        }
        const auto found = positions.find(name);
        if (found == positions.end()) return std::nullopt;
        return found->second;
    };
    std::vector<std::size_t> source(s.samples.size(), kNoSourceColumn);
    const std::size_t paired = std::min(table_cols, variables_order.size());
    for (std::size_t c = 0; c < paired; ++c) {
        const auto p = position_of(variables_order[c], c);
        if (!p) return std::unexpected(err::sample_unexpected_variable(variables_order[c]));
        if (*p >= table_cols) return std::unexpected(err::sample_incorrect_length());
        // The names were read from env with its columns: one per column.
        ORVANE_CHECK(*p < source.size(), "a variable name without a column");
        source[*p] = c;
    }
    return source;
}

/// The first row whose count or energy is missing or whose count is
/// negative, or `rows` when there is none; `why` gets the fatal text.
std::size_t first_fatal_row(std::size_t rows, const StridedVector<std::int64_t>& counts,
                            const StridedVector<double>& energy, std::string& why) {
    const std::size_t present = std::min({rows, counts.size, energy.size});
    for (std::size_t j = 0; j < present; ++j) {
        if (counts[j] < 0) [[unlikely]] {
            why = "count " + std::to_string(counts[j]) + " of sample " + std::to_string(j) + " is negative";
            return j;
        }
    }
    if (present == rows) return rows;
    why = present >= counts.size ? index_out_of_bounds_text(counts.size, present)
                                 : index_out_of_bounds_text(energy.size, present);
    return present;
}

}  // namespace

template <class Value>
    requires std::same_as<Value, std::int64_t> || std::same_as<Value, double>
std::expected<Solution, SolutionError> dwave_samples_to_solution(const StridedTable<Value>& samples,
                                                                 std::span<const std::string> variables_order,
                                                                 const StridedVector<std::int64_t>& counts,
                                                                 const StridedVector<double>& energy,
                                                                 std::optional<Timing> timing, const EnvHandle& env) {
    const std::size_t rows = samples.rows;
    Solution s;
    // Room for the rows only when their values exist: a (rows, 0) array
    // states any number of rows in no memory at all.
    s.add_env_columns(env, samples.cols == 0 ? 0 : rows);
    s.timing = std::move(timing);
    s.variable_names = variable_names(env);
    if (rows == 0) return s;

    auto source = source_columns(s, variables_order, samples.cols);
    if (!source) return std::unexpected(std::move(source.error()));
    std::string why;
    const std::size_t fatal_row = first_fatal_row(rows, counts, energy, why);
    if (fatal_row == 0) panic(why);
    if (samples.cols != s.samples.size()) return std::unexpected(err::sample_incorrect_length());
    if (!fill_columns(s.samples, samples, *source, fatal_row))
        return std::unexpected(err::sample_incompatible_vtype());
    if (fatal_row < rows) panic(why);

    s.counts.resize(rows);
    auto& energies = s.raw_energies.emplace(rows);
    for (std::size_t j = 0; j < rows; ++j) {
        s.counts[j] = static_cast<std::uint64_t>(counts[j]);
        energies[j] = energy[j];
    }
    s.n_samples = rows;
    return s;
}

template std::expected<Solution, SolutionError> dwave_samples_to_solution(
    const StridedTable<std::int64_t>&, std::span<const std::string>, const StridedVector<std::int64_t>&,
    const StridedVector<double>&, std::optional<Timing>, const EnvHandle&);
template std::expected<Solution, SolutionError> dwave_samples_to_solution(
    const StridedTable<double>&, std::span<const std::string>, const StridedVector<std::int64_t>&,
    const StridedVector<double>&, std::optional<Timing>, const EnvHandle&);

}  // namespace orvane
