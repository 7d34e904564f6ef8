// ExpressionIterator and the component markers Constant, Linear, Quadratic
// and HigherOrder (their class getters are in python/classes.hpp).
//
// The iterator holds a snapshot of an expression's components and makes the
// Python objects of one component per step. A marker holds the environment
// handle and the variable ids of one component, never the bias.
#pragma once

#include "core/environment/environment.hpp"
#include "core/expression/component_list.hpp"
#include "python/bind/python.hpp"

namespace py {

/// A new ExpressionIterator over `components`, whose indices are variables of `env`.
PyObject* new_expression_iterator(orvane::ComponentList components, orvane::EnvHandle env);

/// A new Variable object for slot `id` of `env` (liveness is not checked).
PyObject* new_variable_at(const orvane::EnvHandle& env, orvane::VarId id);

}  // namespace py
