#include "python/expression/py_expr.hpp"

#include "python/bind/convert.hpp"
#include "python/bind/klass.hpp"
#include "python/expression/expression_class.hpp"
#include "python/objects.hpp"

namespace py {

orvane::Expression PyExpr::to_expression() {
    return read_expr(*this, [](const orvane::Expression& e) { return e.clone(); });
}

orvane::EnvHandle PyExpr::environment() {
    if (!is_view()) return owned().env();
    return model().read()->environment;
}

PyObject* new_expression(OwnedExpr e) {
    PyTypeObject* cls = expression_class();
    if (cls == nullptr) return nullptr;
    return bind::box_new<PyExpr>(cls, PyExpr{std::move(e)});
}

PyObject* new_expression(orvane::Expression e) { return new_expression(OwnedExpr(std::move(e))); }

PyObject* new_objective_view(const orvane::ModelHandle& model) {
    PyTypeObject* cls = expression_class();
    if (cls == nullptr) return nullptr;
    return bind::box_new<PyExpr>(cls, PyExpr{model});
}

PyExpr* expression_of(PyObject* o) {
    PyTypeObject* cls = expression_class();
    if (cls == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    return bind::is_instance(o, cls) ? &bind::unbox<PyExpr>(o) : nullptr;
}

Operand classify_operand(PyObject* o) {
    Operand op;
    if (auto x = bind::as_number(o)) {
        op.kind = Operand::Kind::Number;
        op.number = *x;
    } else if (const orvane::VarRef* v = variable_of(o)) {
        op.kind = Operand::Kind::Variable;
        op.var = v;
    } else if (PyExpr* e = expression_of(o)) {
        op.kind = Operand::Kind::Expression;
        op.expr = e;
    }
    return op;
}

}  // namespace py
