// Python objects as operands of the expression algebra.
//
// An operator member classifies each of its operands once (number, Variable,
// Expression, anything else) before any lock, then reaches the core through
// with_operands: a view of a model's objective is locked for the call (the
// left operand's model first, one model once), an owned expression is handed
// over as owned so that sums append to it, and the algebra decides the rest.
#pragma once

#include <cstdint>

#include "core/expression/algebra.hpp"
#include "core/expression/expression_error.hpp"
#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"
#include "python/expression/py_expr.hpp"

namespace py {

/// What a Python object is as an operand; classified before any lock.
struct PyOperand {
    enum class Kind : std::uint8_t { number, variable, expression, unsupported };
    Kind kind = Kind::unsupported;
    double number = 0.0;
    const orvane::VarRef* variable = nullptr;
    PyExpr* expression = nullptr;
    bind::Ref conversion_failure;  ///< what a failed number conversion raised (unsupported only)
};

/// The operand rule: a number (float conversion), else a Variable, else an
/// Expression, else unsupported. Leaves no Python error set.
PyOperand classify_operand(PyObject* o);

/// raise(e); when e is about an unsupported operand, the exception that the
/// number conversion of that operand (`a` if unsupported, else `b`) raised
/// becomes its __cause__. Returns nullptr.
std::nullptr_t raise_operand_error(const orvane::ExprError& e, const PyOperand& a);
std::nullptr_t raise_operand_error(const orvane::ExprError& e, const PyOperand& a, const PyOperand& b);

/// f(const algebra::Operand&) with a view's model locked for the call.
template <class F>
decltype(auto) with_operand(const PyOperand& a, F&& f) {
    using orvane::algebra::Operand;
    switch (a.kind) {
        case PyOperand::Kind::number: return f(Operand::of(a.number));
        case PyOperand::Kind::variable: return f(Operand::of(*a.variable));
        case PyOperand::Kind::expression:
            if (!a.expression->is_view()) return f(Operand::of(a.expression->owned()));
            return a.expression->read([&](const orvane::Expression& e) -> decltype(auto) { return f(Operand::of(e)); });
        case PyOperand::Kind::unsupported: break;
    }
    return f(Operand::unsupported());
}

/// f(const algebra::Operand& a, const algebra::Operand& b) with the views'
/// models locked for the call, a's first; two views of one model lock it once.
template <class F>
decltype(auto) with_operands(const PyOperand& a, const PyOperand& b, F&& f) {
    using orvane::algebra::Operand;
    const auto is_view = [](const PyOperand& o) {
        return o.kind == PyOperand::Kind::expression && o.expression->is_view();
    };
    if (is_view(a) && is_view(b)) {
        return read_pair(*a.expression, *b.expression,
                         [&](const orvane::Expression& ea, const orvane::Expression& eb) -> decltype(auto) {
                             return f(Operand::of(ea), Operand::of(eb));
                         });
    }
    return with_operand(a, [&](const Operand& oa) -> decltype(auto) {
        return with_operand(b, [&](const Operand& ob) -> decltype(auto) { return f(oa, ob); });
    });
}

/// The replacement argument of substitute(): an Expression (owned or a view)
/// or a Variable.
struct Replacement {
    PyExpr* expr = nullptr;
    const orvane::VarRef* var = nullptr;

    /// A copy of the expression meant (a variable as 1·v; a view copied under its lock).
    [[nodiscard]] orvane::Expression to_expression() const;
};
/// Tries the Expr variant, then the Var variant; false with a TypeError that
/// gives the reason of each variant.
bool arg_replacement(PyObject* o, const char* name, Replacement& out);
/// The arguments (target, replacement) of Expression.substitute and
/// Model.substitute; false with the Python error set.
bool parse_substitute_args(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const orvane::VarRef*& target,
                           Replacement& replacement);

}  // namespace py
