// Python objects as operands of the expression algebra.
//
// An operator member classifies each of its operands once (number, Variable,
// Expression, anything else) before any lock, then reaches the core through
// with_operands (operand_visit.hpp) or compare_operands: a view of a model's
// objective is locked for the call (the left operand's model first, one
// model once), an owned expression is handed over as owned so that sums
// append to it, and the algebra decides the rest.
#pragma once

#include <cstdint>

#include "core/constraint/comparator.hpp"
#include "core/constraint/comparison.hpp"
#include "core/constraint/constraint.hpp"
#include "core/expression/expression_box.hpp"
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

/// The constraint `a cmp b` (orvane::compare), with the views' models
/// locked for the call, a's first.
orvane::ExprResult<orvane::Constraint> compare_operands(const PyOperand& a, const PyOperand& b, orvane::Comparator cmp,
                                                        orvane::ComparisonSides sides = {});

/// The replacement argument of substitute(): an Expression (owned or a view)
/// or a Variable.
struct Replacement {
    PyExpr* expr = nullptr;
    const orvane::VarRef* var = nullptr;

    /// A copy of the expression meant (a variable as 1·v; a view copied under its lock).
    [[nodiscard]] orvane::ExpressionBox to_expression() const;
};
/// Tries the Expr variant, then the Var variant; false with a TypeError that
/// gives the reason of each variant.
bool arg_replacement(PyObject* o, const char* name, Replacement& out);
/// The arguments (target, replacement) of Expression.substitute and
/// Model.substitute; false with the Python error set.
bool parse_substitute_args(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const orvane::VarRef*& target,
                           Replacement& replacement);

}  // namespace py
