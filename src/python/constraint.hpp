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

/// The constraint `lhs cmp other`: a number becomes the right-hand side; a
/// Variable or an Expression of lhs's environment is moved to the left (right-
/// hand side 0). Then the constant of lhs moves to the right and the name is
/// checked. Raises VariablesFromDifferentEnvsError, TypeError `unsupported`
/// for other operands, IllegalConstraintNameError; nullptr then.
std::optional<orvane::Constraint> compare_to_constraint(orvane::Expression lhs, PyObject* other,
                                                        orvane::Comparator cmp, std::optional<std::string> name,
                                                        const char* unsupported);

}  // namespace py
