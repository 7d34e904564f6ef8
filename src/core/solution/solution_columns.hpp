// Adding and removing the variable columns of a solution.
//
// A variable is given by reference (its environment and slot) or by name.
// A column and its name are added and removed together, at the same
// position, so names and columns stay in step; the rows' lists, n_samples
// and the best row never change here. Every operation either succeeds whole
// or leaves the record as it was.
//
// Lock order: the caller holds the solution's lock; a variable's
// environment is locked (tried) after it. A busy or poisoned environment
// comes back as the internal_panic error value, so the caller releases the
// solution's lock before raising it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/solution/solution.hpp"

namespace orvane {

/// A variable of add_var and remove_var: a name or a reference.
using ColumnVariable = std::variant<std::string, VarRef>;

/// The type of each variable of add_vars, read before the solution is
/// locked: a reference's own type (Binary for one that is not live: adding
/// it fails anyway), a name's entry of `types` (Binary for none or a missing
/// entry). Without `types` one per variable; with them, one per position
/// below the shorter of the two lists. Takes each environment's lock (tried,
/// busy or poisoned is fatal) alone. O(variables).
[[nodiscard]] std::vector<Vtype> vtypes_of_given_variables(
    std::span<const ColumnVariable> variables, const std::optional<std::vector<std::optional<Vtype>>>& types);

/// Appends the column of `var` built from `values` as `vtype`, with its name.
/// A reference whose slot is not live: sample_column "variable does not
/// exists in environment"; its VarId is the slot. A name's VarId is the
/// number of names so far (above 2^32 - 1: internal_panic "value out of range
/// for Index"). Then values of another number than n_samples: sample_column
/// "expected {n_samples} values, got {len}"; a value out of its column's
/// range or a ghost type: SampleColumn::from_values's errors. O(values).
[[nodiscard]] std::expected<void, SolutionError> add_var(Solution& s, const ColumnVariable& var,
                                                         std::span<const double> values, Vtype vtype);

/// Success when each of `rows` data rows has a variable and a type; otherwise
/// internal_panic "index out of bounds: the len is {len} but the index is
/// {i}" for the first row without one (the variable is missed first). O(1).
[[nodiscard]] std::expected<void, SolutionError> check_add_vars_rows(std::size_t variables, std::size_t rows,
                                                                     std::size_t types);

/// add_var for data row i with variable i and type i, all or nothing: every
/// column is built before any is appended. Fails first as
/// check_add_vars_rows, then with the first failing column's error.
/// Variables and types beyond the data rows are ignored. O(values).
[[nodiscard]] std::expected<void, SolutionError> add_vars(Solution& s, std::span<const ColumnVariable> variables,
                                                          std::span<const UninitVector<double>> data,
                                                          std::span<const Vtype> types);

/// Removes the first column named `name` and the name. When no column stands
/// at the name's position: internal_panic removal_index, nothing removed.
/// An unknown name removes nothing. O(names + columns).
[[nodiscard]] std::expected<void, SolutionError> remove_var_by_name(Solution& s, std::string_view name);

/// Removes by the name of `var` in its own environment; a variable that is
/// not live removes nothing. Fails as remove_var_by_name. O(names + columns).
[[nodiscard]] std::expected<void, SolutionError> remove_var(Solution& s, const ColumnVariable& var);

/// remove_var for each entry in order, all or nothing: a failing entry
/// leaves every column and name in place. O(entries x names + columns).
[[nodiscard]] std::expected<void, SolutionError> remove_vars(Solution& s, std::span<const ColumnVariable> variables);

}  // namespace orvane
