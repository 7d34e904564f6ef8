// The representation text of a solution: every field as a label and a value.
//
//   Solution(samples=[[1, 0], [0, 1]], obj_values=[0.5, -1], raw_energies=None,
//            counts=[1, 2], constraints=[[True, False], [True, True]], ...,
//            runtime=None, n_samples=2, variable_names=[x, y], sense=Minimize)
//
// (one line in truth: items are joined by ", "). Rows are written by the
// sample text writer, which breaks a long row over several lines; the
// representation keeps those breaks. Floats use the plain float text, flags
// "True"/"False", names stand unquoted.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/solution/solution.hpp"

namespace orvane {

/// The representation of the solution behind `handle`. The lock is taken
/// (tried; busy or poisoned is fatal) once per item and released before the
/// next; an item that cannot be written (a row whose column is too short, a
/// time outside the years 0 to 9999) fails with its internal_panic text after
/// that item's lock is released. Checks for interrupts about every
/// millisecond (interrupted, util/interrupt.hpp). O(size).
[[nodiscard]] std::expected<std::string, SolutionError> solution_repr(const SolutionHandle& handle);

}  // namespace orvane
