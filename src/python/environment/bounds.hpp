// Bounds and Unbounded objects, and the conversions of one bound.
#pragma once

#include <optional>

#include "core/variable/bounds.hpp"
#include "python/bind/python.hpp"

namespace py {

/// A new Bounds object holding `b`.
PyObject* new_bounds(const orvane::LazyBounds& b);
/// The payload of a Bounds object, or nothing for other objects.
std::optional<orvane::LazyBounds> bounds_of_object(PyObject* o);

/// One side from Python: None -> not given, the Unbounded class or an instance
/// -> unbounded, a number -> value. Otherwise TypeError
/// "argument '<name>': Expected float, None, or 'Unbounded'"; returns false.
bool extract_bound(PyObject* o, const char* name, std::optional<orvane::Bound>& out);
/// A new Unbounded instance.
PyObject* new_unbounded();
/// None, a float, or a new Unbounded instance.
PyObject* bound_to_python(const std::optional<orvane::Bound>& b);

}  // namespace py
