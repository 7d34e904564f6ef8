// Expression.substitute: a new expression with one variable replaced by an
// expression or a variable. The expression itself, the target and the
// replacement never change; a view's model is only read.
#include "core/expression/expression.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/table.hpp"
#include "python/expression/expression_class.hpp"
#include "python/expression/py_expr.hpp"
#include "python/objects.hpp"

namespace py {
namespace {

using orvane::Expression;

PyObject* substitution_result(std::expected<Expression, orvane::DifferentEnvs> r) {
    if (!r) return bind::raise_different_envs();
    return new_expression(std::move(*r));
}

constexpr char substitute_doc[] =
    "substitute($self, target, replacement)\n--\n\n"
    "Substitute every occurrence of a variable in an expression with another expression.\n\n"
    "Every term that holds `target` (linear, quadratic and higher-order) is\n"
    "expanded with `replacement` in its place; products are reduced by the\n"
    "variable types as in ordinary multiplication. Unless the replacement\n"
    "itself holds `target`, the result no longer holds it.\n\n"
    "Parameters\n"
    "----------\n"
    "target : Variable\n"
    "    The variable to replace.\n"
    "replacement : Expression or Variable\n"
    "    What to put in its place.\n\n"
    "Returns\n"
    "-------\n"
    "Expression\n"
    "    A new expression; this expression is left unchanged.\n\n"
    "Raises\n"
    "------\n"
    "DifferentEnvsError\n"
    "    If the expression, `target` and `replacement` do not all belong to\n"
    "    the same environment.";
PyObject* expression_substitute(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<2> params{"substitute", {"target", "replacement"}, 2};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    const orvane::VarRef* target = variable_of(a[0]);
    if (target == nullptr) return bind::fail_arg_type("target", a[0], "Variable"), nullptr;
    Replacement replacement;
    if (!arg_replacement(a[1], "replacement", replacement)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        PyExpr& value = *expression_of(self);
        const auto substituted = [&](const Expression& e, const Expression& p) {
            return Expression::substitute(e, *target, p);
        };
        if (replacement.var != nullptr) {
            const Expression p = Expression::from_term(replacement.var->env, replacement.var->id, 1.0);
            return substitution_result(read_expr(value, [&](const Expression& e) { return substituted(e, p); }));
        }
        // Views lock self's model first; two views of one model lock it once.
        return substitution_result(read_expr_pair(value, *replacement.expr, substituted));
    });
}

}  // namespace

bool arg_replacement(PyObject* o, const char* name, Replacement& out) {
    if ((out.expr = expression_of(o)) != nullptr) return true;
    if ((out.var = variable_of(o)) != nullptr) return true;
    const char* type = _PyType_Name(Py_TYPE(o));
    PyErr_Format(PyExc_TypeError,
                 "argument '%s': failed to extract union 'Replacement' from '%s' object\n"
                 "- variant Expr: '%s' object cannot be converted to 'Expression'\n"
                 "- variant Var: '%s' object cannot be converted to 'Variable'",
                 name, type, type, type);
    return false;
}

orvane::Expression Replacement::to_expression() const {
    if (var != nullptr) return Expression::from_term(var->env, var->id, 1.0);
    return expr->to_expression();
}

void add_expression_substitute(ExpressionMembers& m) {
    m.methods.push_back(bind::fastcall<expression_substitute>("substitute", substitute_doc));
}

}  // namespace py
