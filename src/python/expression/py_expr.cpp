#include "python/expression/py_expr.hpp"

#include "python/bind/klass.hpp"
#include "python/module/classes.hpp"

namespace py {

orvane::Expression copy_of(PyExpr& p) {
    return p.read([](const orvane::Expression& e) { return e.clone(); });
}

orvane::EnvHandle environment_of(PyExpr& p) {
    if (!p.is_view()) return p.owned().env();
    return p.view().handle.read()->environment;
}

PyObject* new_expression(orvane::LazyExpression&& e) {
    return bind::new_instance<PyExpr, expression_class>(std::move(e));
}

PyObject* new_expression(const orvane::EnvHandle& env, const orvane::SmallTerms& t) {
    return bind::new_instance<PyExpr, expression_class>(std::in_place, env, t);
}

PyObject* new_expression(orvane::Expression e) { return new_expression(orvane::LazyExpression(std::move(e))); }

PyObject* new_objective_view(const orvane::ModelHandle& model) {
    return bind::new_instance<PyExpr, expression_class>(model);
}

PyExpr* expression_of(PyObject* o) {
    return bind::value_if_instance<PyExpr, expression_class>(o);
}

}  // namespace py
