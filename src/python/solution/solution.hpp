// Solution objects: making them and reading them back.
//
// A Solution object holds one SolutionHandle and nothing else; the views made
// from it share the handle. Members lock the record (tried, never waited for)
// for their body; a fatal condition found under the lock is carried out as a
// SolutionError and raised after the lock is released, so the record stays
// usable.
#pragma once

#include "core/solution/solution.hpp"
#include "python/bind/python.hpp"

namespace py {

/// A new Solution object holding `handle`.
PyObject* new_solution(orvane::SolutionHandle handle);
/// A new Solution object holding `record` on a new handle.
PyObject* new_solution(orvane::Solution record);
/// The handle of a Solution object, or nullptr for other objects.
const orvane::SolutionHandle* solution_of(PyObject* o);

}  // namespace py
