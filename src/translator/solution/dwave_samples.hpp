// DWave sample tables into solutions.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/environment/environment.hpp"
#include "core/solution/solution.hpp"
#include "core/solution/solution_error.hpp"
#include "core/solution/timing.hpp"
#include "translator/solution/strided.hpp"

namespace orvane {

/// A new solution over env's live variables (their columns and names, sense
/// Min, `timing`) from an aggregated sample table: table column c holds the
/// values of the variable named variables_order[c]; row j occurred counts[j]
/// times with energy energy[j]. Values are placed by name, so the table's
/// column order does not matter; a column no name feeds holds 0; a name given
/// twice keeps its later column; values are stored as sampled (push_i64's
/// ranges for an integer table, push_f64's conversion for a float one; no
/// test for 0/1 or ±1).
///
/// With no rows: the columns and names only, no energies, no other check.
/// Otherwise the failures are those of a walk row by row: the names first
/// (in column order: a name env lacks is sample_unexpected_variable, a
/// position at or past the table's columns sample_incorrect_length), then per
/// row a missing count, a negative count or a missing energy (fatal errors),
/// at row 0 a column count other than env's (sample_incorrect_length), then
/// the row's values (sample_incompatible_vtype). Surplus counts and energies
/// are ignored. Locks env twice, once for the columns, once for the names.
/// O(rows × columns + names).
template <class Value>
    requires std::same_as<Value, std::int64_t> || std::same_as<Value, double>
std::expected<Solution, SolutionError> dwave_samples_to_solution(const StridedTable<Value>& samples,
                                                                 std::span<const std::string> variables_order,
                                                                 const StridedVector<std::int64_t>& counts,
                                                                 const StridedVector<double>& energy,
                                                                 std::optional<Timing> timing, const EnvHandle& env);

}  // namespace orvane
