#include "python/bind/args.hpp"

#include <vector>

namespace bind {
namespace {

bool too_many_positional(const char* fname, std::size_t max, Py_ssize_t given) {
    if (max == 0)
        PyErr_Format(PyExc_TypeError, "%s() takes no positional arguments (%zd given)", fname, given);
    else
        PyErr_Format(PyExc_TypeError, "%s() takes at most %zu positional argument%s (%zd given)", fname, max,
                     max == 1 ? "" : "s", given);
    return false;
}

}  // namespace

bool no_args(const char* fname, Py_ssize_t nargs, PyObject* kwnames) {
    const Py_ssize_t nkw = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    if (nargs + nkw == 0) return true;
    PyErr_Format(PyExc_TypeError, "%s() takes no arguments (%zd given)", fname, nargs + nkw);
    return false;
}

bool parse_args(const char* fname, const char* const* names, PyObject** interned, std::size_t n,
                std::size_t required, std::size_t kwonly_from, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames, PyObject** out) {
    if (static_cast<std::size_t>(nargs) > kwonly_from) return too_many_positional(fname, kwonly_from, nargs);
    for (std::size_t i = 0; i < n; ++i) out[i] = i < static_cast<std::size_t>(nargs) ? args[i] : nullptr;

    if (kwnames != nullptr) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, k);
            std::size_t slot = n;
            for (std::size_t i = 0; i < n; ++i) {
                if (interned[i] == nullptr) {
                    interned[i] = PyUnicode_InternFromString(names[i]);
                    if (interned[i] == nullptr) return false;
                }
                if (interned[i] == key) {
                    slot = i;
                    break;
                }
            }
            if (slot == n) {
                for (std::size_t i = 0; i < n; ++i) {
                    if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, names[i]) == 0) {
                        slot = i;
                        break;
                    }
                }
            }
            if (slot == n) {
                PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", fname, key);
                return false;
            }
            if (out[slot] != nullptr) {
                if (slot < static_cast<std::size_t>(nargs))
                    PyErr_Format(PyExc_TypeError, "argument for %s() given by name ('%s') and position (%zu)", fname,
                                 names[slot], slot + 1);
                else
                    PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", fname, names[slot]);
                return false;
            }
            out[slot] = args[nargs + k];
        }
    }
    for (std::size_t i = 0; i < required; ++i) {
        if (out[i] == nullptr) {
            if (i < kwonly_from)
                PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zu)", fname, names[i], i + 1);
            else
                PyErr_Format(PyExc_TypeError, "%s() missing required keyword-only argument '%s'", fname, names[i]);
            return false;
        }
    }
    return true;
}

bool parse_call_args(const char* fname, const char* const* names, PyObject** interned, std::size_t n,
                     std::size_t required, std::size_t kwonly_from, PyObject* args, PyObject* kwargs,
                     PyObject** out) {
    const Py_ssize_t nargs = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
    const Py_ssize_t nkw = kwargs != nullptr ? PyDict_GET_SIZE(kwargs) : 0;
    if (nkw == 0) {
        PyObject* const* items = nargs > 0 ? &PyTuple_GET_ITEM(args, 0) : nullptr;
        return parse_args(fname, names, interned, n, required, kwonly_from, items, nargs, nullptr, out);
    }
    std::vector<PyObject*> flat;
    flat.reserve(static_cast<std::size_t>(nargs + nkw));
    for (Py_ssize_t i = 0; i < nargs; ++i) flat.push_back(PyTuple_GET_ITEM(args, i));
    PyObject* kwnames = PyTuple_New(nkw);
    if (kwnames == nullptr) return false;
    Py_ssize_t pos = 0, k = 0;
    PyObject *key = nullptr, *value = nullptr;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        PyTuple_SET_ITEM(kwnames, k++, Py_NewRef(key));
        flat.push_back(value);
    }
    const bool ok = parse_args(fname, names, interned, n, required, kwonly_from, flat.data(), nargs, kwnames, out);
    Py_DECREF(kwnames);
    return ok;
}

}  // namespace bind
