// Operators of Expression: + - * ** and unary -, the in-place forms, and the
// comparisons that build constraints. Each classifies its operands and calls
// the algebra (core/expression/algebra.hpp) or the comparison.
#include "python/expression/expression_ops.hpp"

#include "core/constraint/comparison.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/expression/expression_members.hpp"
#include "python/expression/operand.hpp"
#include "python/expression/operand_visit.hpp"
#include "python/model/constraint.hpp"

namespace py {
namespace {

using orvane::LazyExpression;
using orvane::algebra::Operand;

using Binary = orvane::ExprResult<LazyExpression> (*)(const Operand&, const Operand&);
using InPlace = orvane::ExprResult<void> (*)(orvane::Expression&, const Operand&);

// For operators with a single expression operand; the error is raised from its own text, without
// the operands that raise_operand_error is given.
PyObject* wrap(orvane::ExprResult<LazyExpression> r) {
    if (!r) return raise(r.error());
    return new_expression(std::move(*r));
}

std::optional<long long> as_integer(PyObject* o) {
    // Refuses floats, even whole ones: `e ** 2.0` gets no integer here, while True counts as 1.
    if (!PyIndex_Check(o)) return std::nullopt;
    const long long v = PyLong_AsLongLong(o);
    // -1 is also a proper value, so only a pending error tells a failure from it. An integer such
    // as 2 ** 70 does not fit and ends here.
    if (v == -1 && PyErr_Occurred()) {
        // The callers answer with NotImplemented, which must not be returned while an error is
        // pending.
        bind::drop_error();
        return std::nullopt;
    }
    return v;
}

// Classifies both sides, lets with_operands call `op` on them, and moves the lazy result into a
// new Expression. The classified operands are kept until the end because raise_operand_error takes
// them too.
PyObject* binary(PyObject* a, PyObject* b, Binary op) {
    return bind::guarded([&]() -> PyObject* {
        const PyOperand oa = classify_operand(a);
        const PyOperand ob = classify_operand(b);
        auto r = with_operands(oa, ob, op);
        if (!r) return raise_operand_error(r.error(), oa, ob);
        return new_expression(std::move(*r));
    });
}

/// target op= other; false (with the error set) leaves the target unchanged.
bool in_place(PyExpr& target, PyObject* other, InPlace op) {
    const PyOperand b = classify_operand(other);
    // The lambda yields 0 when done and -1 with the error set, and the comparison at the end turns
    // anything but 0 into false.
    return bind::guarded([&]() -> int {
        // The whole change runs inside write. For `e += e` the operand is made from `value`
        // itself, so the target is not opened a second time while it is being written.
        const auto done = target.write([&](orvane::Expression& value) {
            // The same objective on both sides is read where it is changed.
            if (b.kind == PyOperand::Kind::expression && b.expression->same_view(target))
                return op(value, Operand::of(value));
            return with_operand(b, [&](const Operand& ob) { return op(value, ob); });
        });
        if (!done) return raise_operand_error(done.error(), b), -1;
        return 0;
    }) == 0;
}

PyObject* in_place_object(PyObject* self, PyObject* other, InPlace op) {
    // Python finds an in-place slot through the type of the left operand, so `self` is an
    // Expression and the pointer can be dereferenced.
    if (!in_place(*expression_of(self), other, op)) return nullptr;
    // Python binds the name on the left to whatever is returned here.
    return Py_NewRef(self);
}

// Keeps the operands in their written order and hands them to compare_operands; what comes back is
// a Constraint, not a bool.
PyObject* compare(PyObject* self, PyObject* other, orvane::Comparator cmp) {
    return bind::guarded([&]() -> PyObject* {
        const PyOperand a = classify_operand(self);
        const PyOperand b = classify_operand(other);
        auto c = compare_operands(a, b, cmp);
        if (!c) return raise_operand_error(c.error(), a, b);
        return new_constraint(std::move(*c));
    });
}

}  // namespace

bool add_in_place(PyExpr& target, PyObject* item) { return in_place(target, item, orvane::algebra::add_assign); }

std::optional<long long> power_exponent(PyObject* exponent, PyObject* mod) {
    const auto n = as_integer(exponent);
    // The modulus is only tested for being an integer, and its value is not passed on. `pow(e, 2,
    // 5)` gives 2, and the caller works out from `mod` that there was a modulus.
    if (!n || (mod != Py_None && !as_integer(mod))) return std::nullopt;
    return n;
}

namespace expression_members {

PyObject* add(PyObject* a, PyObject* b) { return binary(a, b, orvane::algebra::add); }

PyObject* subtract(PyObject* a, PyObject* b) {
    // x - self takes numbers only; anything else is left to Python.
    if (expression_of(a) == nullptr && classify_operand(a).kind != PyOperand::Kind::number)
        return bind::not_implemented();
    return binary(a, b, orvane::algebra::sub);
}

PyObject* multiply(PyObject* a, PyObject* b) { return binary(a, b, orvane::algebra::mul); }

PyObject* power(PyObject* base, PyObject* exponent, PyObject* mod) {
    // `2 ** e` arrives with the number as base and is turned down here.
    if (expression_of(base) == nullptr) return bind::not_implemented();
    const auto n = power_exponent(exponent, mod);
    // A negative exponent is an integer and passes; `e ** -1` reaches algebra::pow with n = -1.
    if (!n) return bind::not_implemented();
    return bind::guarded([&] {
        return wrap(with_operand(classify_operand(base),
                                 [&](const Operand& a) { return orvane::algebra::pow(a, *n, mod != Py_None); }));
    });
}

PyObject* negative(PyObject* self) {
    return bind::guarded([&] { return wrap(with_operand(classify_operand(self), orvane::algebra::neg)); });
}

PyObject* inplace_add(PyObject* a, PyObject* b) { return in_place_object(a, b, orvane::algebra::add_assign); }
PyObject* inplace_subtract(PyObject* a, PyObject* b) { return in_place_object(a, b, orvane::algebra::sub_assign); }
PyObject* inplace_multiply(PyObject* a, PyObject* b) { return in_place_object(a, b, orvane::algebra::mul_assign); }

// `5 >= e` also arrives as `e <= 5`, because Python swaps the sides when the left operand has no
// answer. Strict `<` and `>` build nothing and fall to the default.
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
    switch (op) {
        case Py_EQ: return compare(self, other, orvane::Comparator::Eq);
        case Py_LE: return compare(self, other, orvane::Comparator::Le);
        case Py_GE: return compare(self, other, orvane::Comparator::Ge);
        case Py_NE: return bind::negated_equality(self, other);
        default: return bind::not_implemented();
    }
}

}  // namespace expression_members
}  // namespace py
