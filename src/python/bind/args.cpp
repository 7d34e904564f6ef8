/*
 * Sorts the arguments of a Python call into one array with a slot per parameter, raising TypeError
 * for a call that does not fit. The fastcall form and the tuple-and-dict form share the same three
 * steps: positional arguments fill the first slots and clear the rest, each keyword goes to the
 * slot of its name, and the required slots are checked last. The order matters, since a filled
 * slot is how a repeat is noticed and an empty one how an omission is. The slots hold borrowed
 * references, so the caller's arguments must outlive them.
 */
#include "python/bind/args.hpp"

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

/// The parameters of one call, and what the positional arguments filled.
struct Call {
    const char* fname;
    const char* const* names;
    PyObject** interned;
    std::size_t n;
    Py_ssize_t nargs;
    PyObject** out;
};

/// Takes the positional arguments; false with a TypeError when there are too many.
bool place_positional(const Call& call, std::size_t kwonly_from, PyObject* const* args) {
    // The limit is kwonly_from, not n: with n = 3 and kwonly_from = 2, a third positional argument
    // is refused although a slot for it exists.
    if (static_cast<std::size_t>(call.nargs) > kwonly_from)
        return too_many_positional(call.fname, kwonly_from, call.nargs);
    // Writes all n slots, so the caller's array needs no initial values and nullptr afterwards
    // means not given so far.
    for (std::size_t i = 0; i < call.n; ++i)
        call.out[i] = i < static_cast<std::size_t>(call.nargs) ? args[i] : nullptr;
    return true;
}

/// Stores `value` under the parameter that `key` names: by pointer against
/// the interned names first, by value otherwise. False with a TypeError for
/// an unknown or repeated name.
bool place_keyword(const Call& call, PyObject* key, PyObject* value) {
    std::size_t slot = call.n;
    for (std::size_t i = 0; i < call.n; ++i) {
        // An interned name is made on first use and kept in the caller's array for later calls;
        // after a failure the entry stays null, so the next call tries again.
        if (call.interned[i] == nullptr) {
            call.interned[i] = PyUnicode_InternFromString(call.names[i]);
            if (call.interned[i] == nullptr) return false;
        }
        if (call.interned[i] == key) {
            slot = i;
            break;
        }
    }
    if (slot == call.n) {
        // A string built at run time may equal a name without being the interned object, so a
        // pointer miss is not yet an unknown name.
        for (std::size_t i = 0; i < call.n; ++i) {
            if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, call.names[i]) == 0) {
                slot = i;
                break;
            }
        }
    }
    if (slot == call.n) {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%S'", call.fname, key);
        return false;
    }
    // Slots below nargs were filled by position, so the index tells the two repeats apart: f(1,
    // x=2) with x first has nargs = 1 and slot = 0, and reports position 1.
    if (call.out[slot] != nullptr) {
        if (slot < static_cast<std::size_t>(call.nargs))
            PyErr_Format(PyExc_TypeError, "argument for %s() given by name ('%s') and position (%zu)", call.fname,
                         call.names[slot], slot + 1);
        else
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", call.fname,
                         call.names[slot]);
        return false;
    }
    call.out[slot] = value;
    return true;
}

/// Checks that the first `required` parameters were given.
bool check_required(const Call& call, std::size_t required, std::size_t kwonly_from) {
    for (std::size_t i = 0; i < required; ++i) {
        if (call.out[i] != nullptr) continue;
        if (i < kwonly_from)
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zu)", call.fname,
                         call.names[i], i + 1);
        else
            PyErr_Format(PyExc_TypeError, "%s() missing required keyword-only argument '%s'", call.fname,
                         call.names[i]);
        return false;
    }
    return true;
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
    const Call call{fname, names, interned, n, nargs, out};
    if (!place_positional(call, kwonly_from, args)) return false;
    if (kwnames != nullptr) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        // Fastcall puts the keyword values right after the positional ones: with nargs = 2, the
        // name at k = 0 has its value in args[2].
        for (Py_ssize_t k = 0; k < nkw; ++k)
            if (!place_keyword(call, PyTuple_GET_ITEM(kwnames, k), args[nargs + k])) return false;
    }
    return check_required(call, required, kwonly_from);
}

bool parse_call_args(const char* fname, const char* const* names, PyObject** interned, std::size_t n,
                     std::size_t required, std::size_t kwonly_from, PyObject* args, PyObject* kwargs,
                     PyObject** out) {
    const Py_ssize_t nargs = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
    const Call call{fname, names, interned, n, nargs, out};
    // An empty tuple has no first item to point at; place_positional reads no item when nargs is
    // 0, so null will do.
    PyObject* const* items = nargs > 0 ? &PyTuple_GET_ITEM(args, 0) : nullptr;
    if (!place_positional(call, kwonly_from, items)) return false;
    if (kwargs != nullptr) {
        // The keywords in the dict's order, as the fastcall form lists them.
        Py_ssize_t pos = 0;
        PyObject *key = nullptr, *value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value))
            if (!place_keyword(call, key, value)) return false;
    }
    return check_required(call, required, kwonly_from);
}

}  // namespace bind
