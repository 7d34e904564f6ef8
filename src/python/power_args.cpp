/*
 * Judges the arguments of a power in two steps: power_exponent filters out what is no integer,
 * then power_allowed raises for integers that are not supported. So pow(x, 2, 5) passes the first
 * with 2 and fails the second.
 */
#include "python/power_args.hpp"

#include <string>

#include "python/bind/errors.hpp"

namespace py {
namespace {

std::optional<long long> as_integer(PyObject* o) {
    if (!PyIndex_Check(o)) return std::nullopt;
    const long long v = PyLong_AsLongLong(o);
    // -1 is also a valid value. An integer beyond 64 bits, such as 2**70, counts as no integer.
    if (v == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    return v;
}

}  // namespace

std::optional<long long> power_exponent(PyObject* exponent, PyObject* mod) {
    const auto n = as_integer(exponent);
    if (!n || (mod != Py_None && !as_integer(mod))) return std::nullopt;
    return n;
}

bool power_allowed(long long n, PyObject* mod) {
    if (mod != Py_None) return bind::raise(PyExc_RuntimeError, "the parameter 'mod' is not supported."), false;
    if (n < 0) return bind::raise(PyExc_ValueError, "Expected a non-negative number, received: " + std::to_string(n)), false;
    return true;
}

}  // namespace py
