/*
 * Sorts Python arguments into the operands that the core's algebra takes, and turns the core's
 * refusals back into Python errors. classify_operand records a number, a variable or an
 * expression, or else keeps the failed number conversion, which raise_operand_error later attaches
 * as the cause of the raised error. Substitution takes a separate path that accepts no numbers:
 * parse_substitute_args checks the target, then arg_replacement fills a Replacement. The variable
 * and expression pointers are borrowed from the Python objects, which must outlive them.
 */
#include "python/expression/operand.hpp"

#include <string>

#include "core/expression/expression_building.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/klass.hpp"
#include "python/module/classes.hpp"
#include "python/bind/raise.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/environment/objects.hpp"
#include "python/expression/operand_visit.hpp"

namespace py {

PyOperand classify_operand(PyObject* o) {
    PyOperand op;
    // The exact classes first: neither Variable nor Expression converts to a
    // number, so the rule's order does not matter for them.
    PyTypeObject* type = Py_TYPE(o);
    // An exact float is read directly. A subclass of float fails this test and goes through
    // as_number below.
    if (type == &PyFloat_Type) {
        op.kind = PyOperand::Kind::number;
        op.number = PyFloat_AS_DOUBLE(o);
        return op;
    }
    if (type == variable_class()) {
        op.kind = PyOperand::Kind::variable;
        op.variable = &bind::unbox<orvane::VarRef>(o);
        return op;
    }
    if (type == expression_class()) {
        op.kind = PyOperand::Kind::expression;
        op.expression = &bind::unbox<PyExpr>(o);
        return op;
    }
    if (auto x = bind::as_number(o, op.conversion_failure)) {
        op.kind = PyOperand::Kind::number;
        op.number = *x;
    } else if (const orvane::VarRef* v = variable_of(o)) {
        op.kind = PyOperand::Kind::variable;
        op.variable = v;
    } else if (PyExpr* e = expression_of(o)) {
        op.kind = PyOperand::Kind::expression;
        op.expression = e;
    }
    // With no match, `op` keeps its default kind and carries `conversion_failure` for the error to
    // come.
    return op;
}

// The error is raised first because the cause is attached to it afterwards. The nullptr_t result
// lets callers of differing pointer types return it directly.
std::nullptr_t raise_operand_error(const orvane::ExprError& e, const PyOperand& a) {
    raise(e);
    if (e.kind == orvane::ExprErrc::unsupported_operand) bind::set_cause(a.conversion_failure.get());
    return nullptr;
}

std::nullptr_t raise_operand_error(const orvane::ExprError& e, const PyOperand& a, const PyOperand& b) {
    raise(e);
    // The algebra and the comparison look at the left operand first.
    const PyOperand& refused = a.kind == PyOperand::Kind::unsupported ? a : b;
    if (e.kind == orvane::ExprErrc::unsupported_operand) bind::set_cause(refused.conversion_failure.get());
    return nullptr;
}

orvane::ExprResult<orvane::Constraint> compare_operands(const PyOperand& a, const PyOperand& b, orvane::Comparator cmp,
                                                        orvane::ComparisonSides sides) {
    using orvane::algebra::Operand;
    return with_operands(a, b, [&](const Operand& l, const Operand& r) { return orvane::compare(l, r, cmp, sides); });
}

// Gives the caller an expression of its own: 1.0 * var for a variable, a copy for an expression.
// One of the two pointers must be set.
orvane::ExpressionBox Replacement::to_expression() const {
    if (var != nullptr) return orvane::expr::from_term(var->env, var->id, 1.0);
    return copy_expression(*expr);
}

bool arg_replacement(PyObject* o, const char* name, Replacement& out) {
    // A failed first try stores null in `out.expr`, so on success exactly one of the two pointers
    // is set.
    if ((out.expr = expression_of(o)) != nullptr) return true;
    if ((out.var = variable_of(o)) != nullptr) return true;
    const std::string type = _PyType_Name(Py_TYPE(o));
    return bind::fail_arg(name, "failed to extract union 'Replacement' from '" + type + "' object\n" +
                                    "- variant Expr: '" + type + "' object cannot be converted to 'Expression'\n" +
                                    "- variant Var: '" + type + "' object cannot be converted to 'Variable'");
}

bool parse_substitute_args(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const orvane::VarRef*& target,
                           Replacement& replacement) {
    static const bind::Params<2> params{"substitute", {"target", "replacement"}, 2};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return false;
    target = variable_of(a[0]);
    // The target is checked before the replacement, so when both are wrong the error names
    // `target`. An expression that is just one variable is refused too.
    if (target == nullptr) return bind::fail_arg_type("target", a[0], "Variable");
    return arg_replacement(a[1], "replacement", replacement);
}

}  // namespace py
