// The in-place addition of Expression (`e += item`), shared with quicksum,
// which adds each item of its iterable to one running sum with it.
#pragma once

#include "python/bind/python.hpp"
#include "python/expression/py_expr.hpp"

namespace py {

/// target += item, run in the call guard (a view's model locked for the
/// addition). Returns false with the Python error set, the target unchanged.
/// O(1) expected for a number or a variable, O(terms of the item) for an expression.
bool add_in_place(PyExpr& target, PyObject* item);

/// The exponent (and modulus) of `**` as Python passes them: an integer
/// within 64 bits (bool and __index__ objects too), and a modulus that is
/// None or such an integer; nothing otherwise (the operator then yields
/// NotImplemented). Leaves no Python error set.
std::optional<long long> power_exponent(PyObject* exponent, PyObject* mod);

}  // namespace py
