/*
 * Gives code that sees just the forward declaration of PyExpr its access to the value, by
 * forwarding to members of the full class.
 */
#include "python/expression/py_expr.hpp"

#include "python/bind/klass.hpp"
#include "python/expression/py_expr_value.hpp"
#include "python/module/classes.hpp"

namespace py {

void visit_expression(PyExpr& p, orvane::FunctionRef<void(const orvane::Expression&)> f) {
    p.read([&](const orvane::Expression& e) { f(e); });
}

void visit_expression_pair(PyExpr& a, PyExpr& b,
                           orvane::FunctionRef<void(const orvane::Expression&, const orvane::Expression&)> f) {
    read_pair(a, b, [&](const orvane::Expression& x, const orvane::Expression& y) { f(x, y); });
}

// The clone is made inside the callback and leaves it as a box, so the result does not point into
// the model once the read ends.
orvane::ExpressionBox copy_expression(PyExpr& p) {
    return p.read([](const orvane::Expression& e) { return orvane::ExpressionBox(e.clone()); });
}

bool same_objective_view(PyExpr& a, PyExpr& b) { return a.same_view(b); }

orvane::EnvHandle environment_of(PyExpr& p) {
    // Answers from the handle stored beside the value, so a pending sum stays pending.
    if (!p.is_view()) return p.owned().env();
    // The return value is copied while the temporary read guard still lives.
    return p.view().handle.read()->environment;
}

PyObject* new_expression(orvane::LazyExpression&& e) {
    return bind::new_instance<PyExpr, expression_class>(std::move(e));
}

PyObject* new_expression(orvane::Expression e) { return new_expression(orvane::LazyExpression(std::move(e))); }

PyObject* new_expression(orvane::ExpressionBox&& e) { return new_expression(std::move(*e)); }

PyObject* new_objective_view(const orvane::ModelHandle& model) {
    return bind::new_instance<PyExpr, expression_class>(model);
}

PyExpr* expression_of(PyObject* o) {
    return bind::value_if_instance<PyExpr, expression_class>(o);
}

PyExpr& expression_value(PyObject* self) { return bind::unbox<PyExpr>(self); }

}  // namespace py
