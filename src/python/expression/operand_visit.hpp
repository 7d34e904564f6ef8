// Classified Python operands handed to the expression algebra as
// algebra::Operand values: what the operator members run their core call
// through. It sees the owned value of an Expression object (py_expr_value.hpp).
#pragma once

#include "core/expression/algebra.hpp"
#include "python/expression/operand.hpp"
#include "python/expression/py_expr_value.hpp"

namespace py {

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

}  // namespace py
