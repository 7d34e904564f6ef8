// The value inside a Python Expression object: an owned expression (which
// may hold a pending sum) or a live view of a model's objective.
#pragma once

#include <variant>

#include "core/expression/lazy_expression.hpp"
#include "core/model/model.hpp"
#include "python/bind/python.hpp"
#include "python/common/owned_or_view.hpp"

namespace py {

struct ObjectiveTraits {
    using Owned = orvane::LazyExpression;
    using Handle = orvane::ModelHandle;
    using Key = std::monostate;
    using Value = orvane::Expression;
    static const Value& read_owned(Owned& e) { return e.get(); }
    static Value& write_owned(Owned& e) { return e.mutate(); }
    static const Value& member(const orvane::Model& m, const Key&) { return *m.objective; }
    static Value& member(orvane::Model& m, const Key&) { return *m.objective; }
};

using PyExpr = OwnedOrView<ObjectiveTraits>;

/// A copy of the expression meant (a view is copied under its model's lock).
orvane::Expression copy_of(PyExpr& p);
/// The environment (a view's is its model's, read under the model's lock).
orvane::EnvHandle environment_of(PyExpr& p);

/// A new Expression object holding `e`.
PyObject* new_expression(orvane::Expression e);
PyObject* new_expression(orvane::LazyExpression&& e);
/// A new Expression object holding the few terms `t` over `env` (not built
/// yet, as the algebra keeps them), constructed in place.
PyObject* new_expression(const orvane::EnvHandle& env, const orvane::SmallTerms& t);
/// A new Expression object that views the objective of `model`.
PyObject* new_objective_view(const orvane::ModelHandle& model);
/// The value of an Expression object, or nullptr for other objects.
PyExpr* expression_of(PyObject* o);

}  // namespace py
