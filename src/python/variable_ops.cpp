// Arithmetic and comparisons of Variable objects.
#include "python/variable_ops.hpp"

#include <string>

#include "core/variable/vref.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/errors.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/power_args.hpp"
#include "python/constraint.hpp"
#include "python/expression/py_expr.hpp"
#include "python/objects.hpp"

namespace py {
namespace {

using orvane::Expression;
using orvane::VarRef;
using Kind = Operand::Kind;

// Turns the result of a mixed operation into what a Python slot returns. The only error type it
// accepts says that two environments were mixed, so any failure becomes that one exception;
// otherwise the expression is moved out and boxed as a new object.
template <class R>
PyObject* wrap_result(std::expected<R, orvane::DifferentEnvs> r) {
    if (!r) return bind::raise_variables_from_different_envs();
    return new_expression(std::move(*r));
}

/// Runs `body` guarded after checking that `v` still denotes a live variable.
template <class F>
PyObject* with_live(const VarRef& v, F&& body) {
    return bind::guarded([&]() -> PyObject* {
        // Tested inside the guard and before the body, so each operation built on this helper
        // refuses a dead variable before its id is put into an expression.
        if (orvane::is_invalid(v)) return bind::raise_variable_not_existing();
        return body();
    });
}

enum class Op : std::uint8_t { Add, Sub, Mul };

// Computes `v op other` with `v` on the left. Addition and multiplication also come here with
// swapped operands, since the order does not matter for them; a subtraction may come here only
// when `v` really is the left operand.
PyObject* forward(const VarRef& v, PyObject* other, Op op) {
    return with_live(v, [&]() -> PyObject* {
        const Operand o = classify_operand(other);
        switch (o.kind) {
            case Kind::Number:
                if (op == Op::Mul) return new_expression(Expression::from_term(v.env, v.id, o.number));
                // Both remaining operations are one term plus an offset: x + 3 is 1*x with offset
                // 3, x - 3 is 1*x with offset -3.
                return new_expression(
                    Expression::from_term_with_offset(v.env, v.id, 1.0, op == Op::Add ? o.number : -o.number));
            case Kind::Variable: {
                const VarRef& w = *o.var;
                // From here on only `v.env` is passed along with both ids, so the environments
                // have to match before `w.id` is used.
                if (!orvane::same_environment(v.env, w.env)) return bind::raise_variables_from_different_envs();
                if (op == Op::Mul) {
                    Expression r = Expression::empty(v.env);
                    r.add_quadratic(v.id, w.id, 1.0);
                    return new_expression(std::move(r));
                }
                return new_expression(Expression::from_two_terms(v.env, v.id, 1.0, w.id, op == Op::Add ? 1.0 : -1.0));
            }
            case Kind::Expression: {
                PyExpr& e = *o.expr;
                // Adding to an expression that is not a view goes through the owned object's
                // `plus_variable`. Views, and every subtraction or multiplication, take the
                // general path through `read_expr` below.
                if (op == Op::Add && !e.is_view()) {
                    OwnedExpr& owned = e.owned();
                    if (!orvane::same_environment(owned.env(), v.env)) return bind::raise_variables_from_different_envs();
                    return new_expression(owned.plus_variable(v, false));
                }
                return wrap_result(read_expr(e, [&](const Expression& ex) {
                    if (op == Op::Add) return Expression::add_variable(ex, v);
                    // v - ex is computed as (-1 * ex) + v: for ex = 2y + 3 the scaling gives -2y -
                    // 3, and adding x gives x - 2y - 3.
                    if (op == Op::Sub) return Expression::add_variable(Expression::scale(ex, -1.0), v);
                    return Expression::mul_variable(ex, v);
                }));
            }
            case Kind::Unsupported: break;
        }
        return bind::raise_unsupported_operand();
    });
}

PyObject* variable_add(PyObject* a, PyObject* b) {
    // Python may call a number slot with the Variable on either side. When `a` is not one, `b`
    // must be, which is why the next line dereferences without a test.
    if (const VarRef* v = variable_of(a)) return forward(*v, b, Op::Add);
    return forward(*variable_of(b), a, Op::Add);
}

PyObject* variable_multiply(PyObject* a, PyObject* b) {
    if (const VarRef* v = variable_of(a)) return forward(*v, b, Op::Mul);
    return forward(*variable_of(b), a, Op::Mul);
}

PyObject* variable_subtract(PyObject* a, PyObject* b) {
    if (const VarRef* v = variable_of(a)) return forward(*v, b, Op::Sub);
    // Reached when only the right operand is a Variable. Swapping would flip the sign, so this
    // case is built here and takes only numbers: 5 - x becomes -1*x with offset 5.
    const VarRef& v = *variable_of(b);
    return with_live(v, [&]() -> PyObject* {
        const auto x = bind::as_number(a);
        if (!x) return bind::raise_unsupported_operand();
        return new_expression(Expression::from_term_with_offset(v.env, v.id, -1.0, *x));
    });
}

PyObject* variable_negative(PyObject* self) {
    const VarRef& v = *variable_of(self);
    return with_live(v, [&] { return new_expression(Expression::from_term(v.env, v.id, -1.0)); });
}

PyObject* variable_power(PyObject* base, PyObject* exponent, PyObject* mod) {
    const VarRef* vp = variable_of(base);
    // The slot is also tried for 2 ** x, where the Variable is the exponent; that form is declined
    // so that Python can raise its own TypeError.
    if (vp == nullptr) return bind::not_implemented();
    const auto n = power_exponent(exponent, mod);
    if (!n) return bind::not_implemented();
    const VarRef& v = *vp;
    return with_live(v, [&]() -> PyObject* {
        // Returning null tells Python that an exception is set, so `power_allowed` has to set one
        // whenever it answers false.
        if (!power_allowed(*n, mod)) return nullptr;
        if (*n == 0) {
            Expression r = Expression::empty(v.env);
            r.set_offset(1.0);
            return new_expression(std::move(r));
        }
        // A square is written directly as one quadratic term of the variable with itself, with no
        // intermediate product.
        if (*n == 2) {
            Expression r = Expression::empty(v.env);
            r.add_quadratic(v.id, v.id, 1.0);
            return new_expression(std::move(r));
        }
        Expression r = Expression::from_term(v.env, v.id, 1.0);
        // Starts from x and multiplies n - 1 times: for n = 3, k takes 1 and 2, giving x*x and
        // then x*x*x. For n = 1 the loop is skipped and x itself is returned.
        for (long long k = 1; k < *n; ++k) {
            auto next = Expression::mul_variable(r, v);
            if (!next) return bind::raise_variables_from_different_envs();
            r = std::move(*next);
        }
        return new_expression(std::move(r));
    });
}

// Treats the variable as the expression 1*v and leaves the other side to `compare_to_constraint`.
// An empty result is passed on as null, the sign of a raised exception.
PyObject* compare(const VarRef& v, PyObject* other, orvane::Comparator cmp) {
    return with_live(v, [&]() -> PyObject* {
        auto c = compare_to_constraint(Expression::from_term(v.env, v.id, 1.0), other, cmp, std::nullopt,
                                       "unsupported type for operation");
        return c ? new_constraint(std::move(*c)) : nullptr;
    });
}

PyObject* variable_richcompare(PyObject* self, PyObject* other, int op) {
    // Unlike the number slots, a rich comparison always gets its own type first: Python turns 3 <=
    // x into x >= 3 before calling it.
    const VarRef& v = *variable_of(self);
    switch (op) {
        case Py_EQ:
            // Two variables compare by identity and give a Python bool, while any other operand
            // goes on to build a constraint: x == y is a truth value, x == 3 an equation.
            if (const VarRef* w = variable_of(other)) {
                return with_live(v, [&] { return bind::boolean(orvane::refs_equal(v, *w)); });
            }
            return compare(v, other, orvane::Comparator::Eq);
        case Py_LE: return compare(v, other, orvane::Comparator::Le);
        case Py_GE: return compare(v, other, orvane::Comparator::Ge);
        case Py_NE: return bind::negated_equality(self, other);
        // Strict < and > end here, so they never produce a constraint.
        default: return bind::not_implemented();
    }
}

}  // namespace

// Appends without clearing, so the caller can gather slots from several sources in one vector
// before creating the class.
void append_variable_operator_slots(std::vector<PyType_Slot>& slots) {
    slots.push_back(bind::slot<variable_add>(Py_nb_add));
    slots.push_back(bind::slot<variable_subtract>(Py_nb_subtract));
    slots.push_back(bind::slot<variable_multiply>(Py_nb_multiply));
    slots.push_back(bind::slot<variable_power>(Py_nb_power));
    slots.push_back(bind::slot<variable_negative>(Py_nb_negative));
    slots.push_back(bind::slot<variable_richcompare>(Py_tp_richcompare));
}

}  // namespace py
