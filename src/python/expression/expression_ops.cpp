// Operators of Expression: + - * ** and unary -, the in-place forms, and the
// comparisons that build constraints.
#include <memory>

#include "python/bind/convert.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/power_args.hpp"
#include "python/constraint.hpp"
#include "python/expression/expression_class.hpp"
#include "python/expression/in_place.hpp"
#include "python/expression/py_expr.hpp"

namespace py {
namespace {

using orvane::Expression;
using Kind = Operand::Kind;

bool envs_match(const orvane::EnvHandle& a, const orvane::EnvHandle& b) { return orvane::same_environment(a, b); }

template <class R>
PyObject* wrap_result(std::expected<R, orvane::DifferentEnvs> r) {
    if (!r) return bind::raise_variables_from_different_envs();
    return new_expression(std::move(*r));
}

/// The operand's expression as a shared value (a view is copied under its lock).
std::shared_ptr<const Expression> share_operand(PyExpr& e) {
    if (e.is_view()) return std::make_shared<const Expression>(e.to_expression());
    return e.owned().share();
}

// ---------------------------------------------------------------------------
// + and -

/// self + other (negate: self - other) for an owned self: a lazy sum.
PyObject* owned_add(OwnedExpr& self, const Operand& op, bool negate) {
    switch (op.kind) {
        case Kind::Number: return new_expression(self.plus_number(op.number, negate));
        case Kind::Variable:
            if (!envs_match(self.env(), op.var->env)) return bind::raise_variables_from_different_envs();
            return new_expression(self.plus_variable(*op.var, negate));
        case Kind::Expression: {
            auto b = share_operand(*op.expr);
            if (!envs_match(self.env(), b->env())) return bind::raise_variables_from_different_envs();
            return new_expression(self.plus_expression(std::move(b), negate));
        }
        case Kind::Unsupported: break;
    }
    return bind::raise_unsupported_operand();
}

/// self + other (negate: self - other) for a view: computed under the model's
/// lock, wrapped after it.
PyObject* view_add(PyExpr& self, const Operand& op, bool negate) {
    switch (op.kind) {
        case Kind::Number:
            return new_expression(read_expr(self, [&](const Expression& e) {
                Expression r = e.clone();
                r.set_offset(negate ? r.offset() - op.number : r.offset() + op.number);
                return r;
            }));
        case Kind::Variable:
            return wrap_result(read_expr(self, [&](const Expression& e) {
                return negate ? Expression::sub_variable(e, *op.var) : Expression::add_variable(e, *op.var);
            }));
        case Kind::Expression:
            return wrap_result(read_expr_pair(self, *op.expr, [&](const Expression& a, const Expression& b) {
                return negate ? Expression::sub(a, b) : Expression::add(a, b);
            }));
        case Kind::Unsupported: break;
    }
    return bind::raise_unsupported_operand();
}

PyObject* add_body(PyObject* self_obj, PyObject* other, bool negate) {
    PyExpr& self = *expression_of(self_obj);
    return bind::guarded([&]() -> PyObject* {
        const Operand op = classify_operand(other);
        if (!self.is_view()) return owned_add(self.owned(), op, negate);
        return view_add(self, op, negate);
    });
}

PyObject* expression_add(PyObject* a, PyObject* b) {
    if (expression_of(a) != nullptr) return add_body(a, b, false);
    return add_body(b, a, false);
}

PyObject* expression_subtract(PyObject* a, PyObject* b) {
    if (expression_of(a) != nullptr) return add_body(a, b, true);
    // x - self: numbers only.
    const auto x = bind::as_number(a);
    if (!x) return bind::not_implemented();
    PyExpr& self = *expression_of(b);
    return bind::guarded([&] {
        return new_expression(read_expr(self, [&](const Expression& e) {
            Expression r = Expression::neg(e);
            r.set_offset(*x - e.offset());
            return r;
        }));
    });
}

// ---------------------------------------------------------------------------
// * and **

PyObject* multiply_body(PyObject* self_obj, PyObject* other) {
    PyExpr& self = *expression_of(self_obj);
    return bind::guarded([&]() -> PyObject* {
        const Operand op = classify_operand(other);
        switch (op.kind) {
            case Kind::Number:
                return new_expression(
                    read_expr(self, [&](const Expression& e) { return Expression::scale(e, op.number); }));
            case Kind::Variable:
                return wrap_result(
                    read_expr(self, [&](const Expression& e) { return Expression::mul_variable(e, *op.var); }));
            case Kind::Expression:
                return wrap_result(read_expr_pair(self, *op.expr, [](const Expression& a, const Expression& b) {
                    return Expression::mul(a, b);
                }));
            case Kind::Unsupported: break;
        }
        return bind::raise_unsupported_operand();
    });
}

PyObject* expression_multiply(PyObject* a, PyObject* b) {
    if (expression_of(a) != nullptr) return multiply_body(a, b);
    return multiply_body(b, a);
}

PyObject* expression_power(PyObject* base, PyObject* exponent, PyObject* mod) {
    PyExpr* self = expression_of(base);
    if (self == nullptr) return bind::not_implemented();
    const auto n = power_exponent(exponent, mod);
    if (!n) return bind::not_implemented();
    return bind::guarded([&]() -> PyObject* {
        if (!power_allowed(*n, mod)) return nullptr;
        const orvane::EnvHandle env = self->environment();
        using Power = std::expected<Expression, orvane::DifferentEnvs>;
        return wrap_result(read_expr(*self, [&](const Expression& e) -> Power {
            if (*n == 1) return e.clone();
            Expression r = Expression::empty(env);
            r.set_offset(1.0);
            for (long long k = 0; k < *n; ++k) {
                auto next = Expression::mul(r, e);
                if (!next) return next;
                r = std::move(*next);
            }
            return r;
        }));
    });
}

PyObject* expression_negative(PyObject* self_obj) {
    PyExpr& self = *expression_of(self_obj);
    return bind::guarded(
        [&] { return new_expression(read_expr(self, [](const Expression& e) { return Expression::neg(e); })); });
}

// ---------------------------------------------------------------------------
// In place: the value changes where it lives (a view changes its model's objective).

enum class InPlace : std::uint8_t { Add, Sub, Mul };

/// Applies `target op= other`; false (with the error set) leaves the target unchanged.
bool apply_in_place(Expression& target, PyExpr& self, const Operand& op, InPlace kind) {
    switch (op.kind) {
        case Kind::Number:
            if (kind == InPlace::Add) target.set_offset(target.offset() + op.number);
            else if (kind == InPlace::Sub) target.set_offset(target.offset() - op.number);
            else target.scale_assign(op.number);
            return true;
        case Kind::Variable: {
            if (!envs_match(target.env(), op.var->env)) return bind::raise_variables_from_different_envs(), false;
            if (kind == InPlace::Mul) {
                auto r = Expression::mul_variable(target, *op.var);
                if (!r) return bind::raise_variables_from_different_envs(), false;
                target = std::move(*r);
            } else {
                target.add_linear(op.var->id, kind == InPlace::Add ? 1.0 : -1.0);
            }
            return true;
        }
        case Kind::Expression: {
            auto combine = [&](const Expression& b) -> bool {
                std::expected<void, orvane::DifferentEnvs> done;
                if (kind == InPlace::Add) done = target.add_assign(b);
                else if (kind == InPlace::Sub) done = target.sub_assign(b);
                else done = target.mul_assign(b);
                if (!done) return bind::raise_variables_from_different_envs(), false;
                return true;
            };
            PyExpr& other = *op.expr;
            // The same value on both sides: combine with a copy.
            if (&other == &self || self.same_view(other)) return combine(Expression(target.clone()));
            if (!other.is_view() && &other.owned().get() == &target) return combine(Expression(target.clone()));
            return read_expr(other, combine);
        }
        case Kind::Unsupported: break;
    }
    bind::raise_unsupported_operand();
    return false;
}

/// self op= other in the guard; false (with the error set) leaves self unchanged.
bool guarded_in_place(PyExpr& self, PyObject* other, InPlace kind) {
    return bind::guarded([&]() -> int {
        const Operand op = classify_operand(other);
        bool ok = false;
        if (self.is_view()) {
            auto model = self.model().write();
            ok = apply_in_place(model->objective, self, op, kind);
        } else {
            ok = apply_in_place(self.owned().mutate(), self, op, kind);
        }
        return ok ? 0 : -1;
    }) == 0;
}

PyObject* in_place(PyObject* self_obj, PyObject* other, InPlace kind) {
    if (!guarded_in_place(*expression_of(self_obj), other, kind)) return nullptr;
    return Py_NewRef(self_obj);
}

PyObject* expression_inplace_add(PyObject* a, PyObject* b) { return in_place(a, b, InPlace::Add); }
PyObject* expression_inplace_subtract(PyObject* a, PyObject* b) { return in_place(a, b, InPlace::Sub); }
PyObject* expression_inplace_multiply(PyObject* a, PyObject* b) { return in_place(a, b, InPlace::Mul); }

// ---------------------------------------------------------------------------
// Comparisons

PyObject* compare_body(PyExpr& self, PyObject* other, orvane::Comparator cmp) {
    return bind::guarded([&]() -> PyObject* {
        auto c = compare_to_constraint(self.to_expression(), other, cmp, std::nullopt, "unsupported type for operation");
        return c ? new_constraint(std::move(*c)) : nullptr;
    });
}

PyObject* expression_richcompare(PyObject* self_obj, PyObject* other, int op) {
    PyExpr& self = *expression_of(self_obj);
    switch (op) {
        case Py_EQ: return compare_body(self, other, orvane::Comparator::Eq);
        case Py_LE: return compare_body(self, other, orvane::Comparator::Le);
        case Py_GE: return compare_body(self, other, orvane::Comparator::Ge);
        case Py_NE: return bind::negated_equality(self_obj, other);
        default: return bind::not_implemented();
    }
}

}  // namespace

bool iadd(PyExpr& target, PyObject* item) { return guarded_in_place(target, item, InPlace::Add); }

void add_expression_operators(ExpressionMembers& m) {
    m.slots.push_back(bind::slot<expression_add>(Py_nb_add));
    m.slots.push_back(bind::slot<expression_subtract>(Py_nb_subtract));
    m.slots.push_back(bind::slot<expression_multiply>(Py_nb_multiply));
    m.slots.push_back(bind::slot<expression_power>(Py_nb_power));
    m.slots.push_back(bind::slot<expression_negative>(Py_nb_negative));
    m.slots.push_back(bind::slot<expression_inplace_add>(Py_nb_inplace_add));
    m.slots.push_back(bind::slot<expression_inplace_subtract>(Py_nb_inplace_subtract));
    m.slots.push_back(bind::slot<expression_inplace_multiply>(Py_nb_inplace_multiply));
    m.slots.push_back(bind::slot<expression_richcompare>(Py_tp_richcompare));
}

}  // namespace py
