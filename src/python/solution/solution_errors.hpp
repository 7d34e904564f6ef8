// Errors of solutions and timings as Python exceptions.
#pragma once

#include <cstddef>

#include "core/solution/solution_error.hpp"

namespace py {

/// Raises the error's class with its text (an internal panic carried as a
/// value as InternalPanicError "internal panic: " + text); returns nullptr.
std::nullptr_t raise(const orvane::SolutionError& e);

}  // namespace py
