// Wrapping core values into Python objects and reading them back.
#pragma once

#include <optional>

#include "core/environment/environment.hpp"
#include "python/bind/python.hpp"

namespace py {

/// A new Environment object on `env` (the handle is shared).
PyObject* new_environment(const orvane::EnvHandle& env);
/// The handle of an Environment object, or nullptr for other objects.
const orvane::EnvHandle* environment_of(PyObject* o);
/// An optional Environment argument: omitted or None leaves `out` null, an
/// Environment points it at the handle; otherwise the argument TypeError.
bool arg_opt_environment(PyObject* o, const char* name, const orvane::EnvHandle*& out);
/// The given environment, else the active one of this thread, if any.
std::optional<orvane::EnvHandle> given_or_active(const orvane::EnvHandle* given);

/// A new Variable object holding `ref`.
PyObject* new_variable(orvane::VarRef ref);
/// The reference of a Variable object (or subclass instance), or nullptr.
const orvane::VarRef* variable_of(PyObject* o);

}  // namespace py
