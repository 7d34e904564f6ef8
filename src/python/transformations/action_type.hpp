// The Python class ActionType.
#pragma once

#include <optional>

#include "python/bind/python.hpp"
#include "transformations/action_type.hpp"

namespace py {

/// A new ActionType object (not the class attribute) for `a`.
PyObject* new_action_type(orvane::ActionType a);
/// The value of an ActionType object, or nothing for other objects.
std::optional<orvane::ActionType> action_type_of(PyObject* o);
/// An ActionType argument; anything else is the argument TypeError.
bool arg_action_type(PyObject* o, const char* name, orvane::ActionType& out);

}  // namespace py
