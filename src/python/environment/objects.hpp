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

/// A new Variable object holding `ref`.
PyObject* new_variable(orvane::VarRef ref);
/// A new Variable object for slot `id` of `env` (liveness is not checked).
inline PyObject* new_variable_at(const orvane::EnvHandle& env, orvane::VarId id) {
    return new_variable(orvane::VarRef{env, id});
}
/// The reference of a Variable object (or subclass instance), or nullptr.
const orvane::VarRef* variable_of(PyObject* o);

}  // namespace py
