// The in-place addition of Expression (`e += item`), shared with quicksum,
// which adds each item of its iterable to one running sum with it.
#pragma once

#include "python/bind/python.hpp"
#include "python/expression/py_expr.hpp"

namespace py {

/// target += item, run in the call guard: a number adds to the constant, a
/// Variable adds 1.0 to its coefficient (activating it), an Expression adds
/// term by term; a view's model is locked for the addition. Returns false
/// with the Python error set (different environments, an unsupported item,
/// an internal panic), the target unchanged. O(1) expected for a number or
/// a variable, O(terms of the item) for an expression.
bool iadd(PyExpr& target, PyObject* item);

}  // namespace py
