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

PyObject* new_expression(orvane::LazyExpression e) {
    PyTypeObject* cls = expression_class();
    if (cls == nullptr) return nullptr;
    return bind::box_new<PyExpr>(cls, std::move(e));
}

PyObject* new_expression(orvane::Expression e) { return new_expression(orvane::LazyExpression(std::move(e))); }

PyObject* new_objective_view(const orvane::ModelHandle& model) {
    PyTypeObject* cls = expression_class();
    if (cls == nullptr) return nullptr;
    return bind::box_new<PyExpr>(cls, model);
}

PyExpr* expression_of(PyObject* o) {
    PyTypeObject* cls = expression_class();
    if (cls == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    return bind::is_instance(o, cls) ? &bind::unbox<PyExpr>(o) : nullptr;
}

}  // namespace py
