// The Python class Constraint: one constraint behind a shared handle.
#pragma once

#include <optional>
#include <string>

#include "core/constraint/constraint.hpp"
#include "python/bind/python.hpp"

namespace py {

using ConstraintHandle = orvane::SharedLocked<orvane::Constraint>;

PyTypeObject* constraint_class();
/// A new Constraint object around a new handle holding `c`.
PyObject* new_constraint(orvane::Constraint c);
/// The handle of a Constraint object, or nullptr for other objects.
const ConstraintHandle* constraint_of(PyObject* o);

}  // namespace py
