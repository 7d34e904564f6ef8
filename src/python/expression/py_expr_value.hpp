// What a Python Expression object holds: an owned expression (which may hold
// a pending sum) or a live view of a model's objective. Only the code that
// makes, destroys or works on the owned value itself includes this (the
// class record, the operators, the operand classification, quicksum);
// everything else reaches the value through py_expr.hpp.
#pragma once

#include <variant>

#include "core/expression/lazy_expression.hpp"
#include "core/model/model.hpp"
#include "python/common/owned_or_view.hpp"
#include "python/expression/py_expr.hpp"

namespace py {

struct ObjectiveTraits {
    using Owned = orvane::LazyExpression;
    using Handle = orvane::ModelHandle;
    using Key = std::monostate;
    using Value = orvane::Expression;
    static const Value& read_owned(Owned& e) { return e.get(); }
    static Value& write_owned(Owned& e) { return e.mutate(); }
    static const Value& member(const orvane::Model& m, const Key&) { return *m.objective; }
    static Value& member(orvane::Model& m, const Key&) { return *m.objective; }
};

class PyExpr : public OwnedOrView<ObjectiveTraits> {
public:
    using OwnedOrView::OwnedOrView;
};

/// A new Expression object holding `e`.
PyObject* new_expression(orvane::Expression e);
PyObject* new_expression(orvane::LazyExpression&& e);

}  // namespace py
