// Expression.substitute: a new expression with one variable replaced by an
// expression or a variable. The expression itself, the target and the
// replacement never change; a view's model is only read.
#include "core/expression/expression_arithmetic.hpp"
#include "core/expression/expression_building.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/table.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/expression/expression_members.hpp"
#include "python/expression/operand.hpp"
#include "python/expression/py_expr.hpp"
#include "python/environment/objects.hpp"

namespace py {
namespace {

using orvane::Expression;

// The last step for both kinds of replacement: a core error becomes the raised Python error and a
// null return, while a result is moved, not copied, into a new Expression object.
PyObject* substitution_result(orvane::ExprResult<orvane::ExpressionBox> r) {
    if (!r) return raise(r.error());
    return new_expression(std::move(*r));
}

}  // namespace

namespace expression_members {

// CPython splits the text before `--` off as `__text_signature__`, so the name there has to match
// the method's name and the blank line after the marker has to stay.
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
PyObject* substitute(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const orvane::VarRef* target = nullptr;
    Replacement replacement;
    // Both outputs borrow from the argument objects, which the caller keeps alive for the whole
    // call.
    if (!parse_substitute_args(args, nargs, kwnames, target, replacement)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        PyExpr& value = expression_value(self);
        const auto substituted = [&](const Expression& e, const Expression& p) {
            return orvane::expr::substitute(e, *target, p);
        };
        // arg_replacement sets exactly one of `var` and `expr`, so a null `var` means that `expr`
        // can be dereferenced below.
        if (replacement.var != nullptr) {
            // A variable becomes the one-term expression 1.0 * var, so 2*x + 1 with y for x gives
            // 2*y + 1. The term is built in the replacement's own environment, not the target's,
            // so a difference between the two is not hidden from the core.
            const orvane::ExpressionBox p = orvane::expr::from_term(replacement.var->env, replacement.var->id, 1.0);
            // `p` outlives the read, and the Python object or error is made after read_expression
            // has returned.
            return substitution_result(read_expression(value, [&](const Expression& e) { return substituted(e, *p); }));
        }
        // Views lock self's model first; two views of one model lock it once.
        return substitution_result(read_expression_pair(value, *replacement.expr, substituted));
    });
}

}  // namespace expression_members
}  // namespace py
