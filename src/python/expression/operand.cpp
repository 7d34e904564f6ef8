#include "python/expression/operand.hpp"

#include <string>

#include "python/bind/convert.hpp"
#include "python/environment/objects.hpp"

namespace py {

PyOperand classify_operand(PyObject* o) {
    PyOperand op;
    if (auto x = bind::as_number(o)) {
        op.kind = PyOperand::Kind::number;
        op.number = *x;
    } else if (const orvane::VarRef* v = variable_of(o)) {
        op.kind = PyOperand::Kind::variable;
        op.variable = v;
    } else if (PyExpr* e = expression_of(o)) {
        op.kind = PyOperand::Kind::expression;
        op.expression = e;
    }
    return op;
}

orvane::Expression Replacement::to_expression() const {
    if (var != nullptr) return orvane::Expression::from_term(var->env, var->id, 1.0);
    return copy_of(*expr);
}

bool arg_replacement(PyObject* o, const char* name, Replacement& out) {
    if ((out.expr = expression_of(o)) != nullptr) return true;
    if ((out.var = variable_of(o)) != nullptr) return true;
    const std::string type = _PyType_Name(Py_TYPE(o));
    return bind::fail_arg(name, "failed to extract union 'Replacement' from '" + type + "' object\n" +
                                    "- variant Expr: '" + type + "' object cannot be converted to 'Expression'\n" +
                                    "- variant Var: '" + type + "' object cannot be converted to 'Variable'");
}

}  // namespace py
