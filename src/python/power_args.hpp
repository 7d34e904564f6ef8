// The arguments of `x ** n` and `pow(x, n, mod)` for variables and expressions.
#pragma once

#include <optional>

#include "python/bind/python.hpp"

namespace py {

/// n as a signed 64-bit integer, or nothing when n, or a modulus other than
/// None, is not an integer (the operator then returns NotImplemented).
std::optional<long long> power_exponent(PyObject* exponent, PyObject* mod);
/// Raises for a modulus ("the parameter 'mod' is not supported.") or a
/// negative n ("Expected a non-negative number, received: n"); false then.
bool power_allowed(long long n, PyObject* mod);

}  // namespace py
