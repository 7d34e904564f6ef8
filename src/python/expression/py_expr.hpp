// The value inside a Python Expression object, and how members reach it.
//
// PyExpr is an owned expression or a view of a model's objective. Every
// operation on a view locks the model once (tried, never waited for) and
// works on the model's current objective; two views of one model lock it
// once. Locks nest model before environment.
#pragma once

#include <optional>
#include <variant>

#include "core/model/model.hpp"
#include "python/bind/python.hpp"
#include "python/expression/owned_expr.hpp"

namespace py {

struct PyExpr {
    std::variant<OwnedExpr, orvane::ModelHandle> value;

    [[nodiscard]] bool is_view() const noexcept { return value.index() == 1; }
    [[nodiscard]] OwnedExpr& owned() { return std::get<OwnedExpr>(value); }
    [[nodiscard]] const orvane::ModelHandle& model() const { return std::get<orvane::ModelHandle>(value); }
    /// True when both stand for the objective of one model.
    [[nodiscard]] bool same_view(const PyExpr& other) const {
        return is_view() && other.is_view() && model().same(other.model());
    }

    /// A copy of the expression (for a view, taken under the model's lock).
    [[nodiscard]] orvane::Expression to_expression();
    /// The environment (for a view, the model's own handle, read under its lock).
    [[nodiscard]] orvane::EnvHandle environment();
};

/// f(const Expression&) on the expression a value stands for.
template <class F>
decltype(auto) read_expr(PyExpr& p, F&& f) {
    if (!p.is_view()) return f(p.owned().get());
    auto model = p.model().read();
    return f(static_cast<const orvane::Expression&>(model->objective));
}

/// f(const Expression& a, const Expression& b) with the locks of views taken
/// in order (a's model first); two views of one model lock it once.
template <class F>
decltype(auto) read_expr_pair(PyExpr& a, PyExpr& b, F&& f) {
    if (a.same_view(b)) {
        auto model = a.model().read();
        const orvane::Expression& e = model->objective;
        return f(e, e);
    }
    return read_expr(a, [&](const orvane::Expression& ea) -> decltype(auto) {
        return read_expr(b, [&](const orvane::Expression& eb) -> decltype(auto) { return f(ea, eb); });
    });
}

/// A new Expression object holding `e`.
PyObject* new_expression(orvane::Expression e);
PyObject* new_expression(OwnedExpr e);
/// A new Expression object that views the objective of `model`.
PyObject* new_objective_view(const orvane::ModelHandle& model);
/// The value of an Expression object, or nullptr for other objects.
PyExpr* expression_of(PyObject* o);

/// One operand of an arithmetic or comparison operator, by the operand rule:
/// a number (float conversion), else a Variable, else an Expression.
struct Operand {
    enum class Kind : std::uint8_t { Number, Variable, Expression, Unsupported };
    Kind kind = Kind::Unsupported;
    double number = 0.0;
    const orvane::VarRef* var = nullptr;
    PyExpr* expr = nullptr;
};
Operand classify_operand(PyObject* o);

/// The replacement argument of substitute(): an Expression (owned or a view) or a Variable.
struct Replacement {
    PyExpr* expr = nullptr;
    const orvane::VarRef* var = nullptr;

    /// A copy of the expression meant (a variable as 1·v; a view copied under its lock).
    [[nodiscard]] orvane::Expression to_expression() const;
};
/// Tries the Expr variant, then the Var variant; false with a TypeError that
/// gives the reason of each variant.
bool arg_replacement(PyObject* o, const char* name, Replacement& out);

}  // namespace py
