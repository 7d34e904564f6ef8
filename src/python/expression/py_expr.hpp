// The value inside a Python Expression object, reached without its layout:
// the expression meant (an owned one, or a model's objective under the
// model's lock) is handed to a callable for the length of one call. The
// layout and the owned value live in py_expr_value.hpp, for the few files
// that make or change Expression objects themselves.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "core/expression/expression_box.hpp"
#include "core/expression/expression_fwd.hpp"
#include "core/model/model.hpp"
#include "core/util/function_ref.hpp"
#include "python/bind/python.hpp"

namespace py {

class PyExpr;  // py_expr_value.hpp

/// f(const Expression&) on the value of `p`; a view is locked for the call.
void visit_expression(PyExpr& p, orvane::FunctionRef<void(const orvane::Expression&)> f);
/// f(a's value, b's value) with a's model locked first; two views of one model lock it once.
void visit_expression_pair(PyExpr& a, PyExpr& b,
                           orvane::FunctionRef<void(const orvane::Expression&, const orvane::Expression&)> f);

/// What f(const Expression&) returns for the value of `p` (visit_expression).
template <class F>
auto read_expression(PyExpr& p, F&& f) {
    using R = std::invoke_result_t<F&, const orvane::Expression&>;
    std::optional<R> result;
    visit_expression(p, [&](const orvane::Expression& e) { result.emplace(f(e)); });
    return std::move(*result);
}

/// What f(a's value, b's value) returns (visit_expression_pair).
template <class F>
auto read_expression_pair(PyExpr& a, PyExpr& b, F&& f) {
    using R = std::invoke_result_t<F&, const orvane::Expression&, const orvane::Expression&>;
    std::optional<R> result;
    visit_expression_pair(a, b, [&](const orvane::Expression& x, const orvane::Expression& y) {
        result.emplace(f(x, y));
    });
    return std::move(*result);
}

/// A copy of the expression meant (a view is copied under its model's lock).
orvane::ExpressionBox copy_expression(PyExpr& p);
/// True when both view the objective of one model.
bool same_objective_view(PyExpr& a, PyExpr& b);
/// The environment (a view's is its model's, read under the model's lock).
orvane::EnvHandle environment_of(PyExpr& p);

/// A new Expression object holding `e`.
PyObject* new_expression(orvane::ExpressionBox&& e);
/// A new Expression object that views the objective of `model`.
PyObject* new_objective_view(const orvane::ModelHandle& model);
/// The value of an Expression object, or nullptr for other objects.
PyExpr* expression_of(PyObject* o);
/// The value of `self`, an Expression object (the receiver of its members).
PyExpr& expression_value(PyObject* self);

}  // namespace py
