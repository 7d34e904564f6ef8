/*
 * Turns Python objects into C++ values and back, reporting failure as a Python exception plus a
 * false, null or -1 result. Where a CPython conversion fails, the argument readers generally go
 * through rewrap_arg_error, which puts the argument's name on a TypeError and leaves other
 * exceptions alone. The read_ variants serve values that are no arguments and make the same checks
 * without a name. as_number differs: it leaves no error set and takes the exception out of flight
 * for its caller.
 */
#include "python/bind/convert.hpp"

#include <cstdint>
#include <cstring>

#include "python/bind/guard.hpp"
#include "python/bind/raise.hpp"
#include "python/bind/ref.hpp"

namespace bind {

bool rewrap_arg_error(const char* name) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
    // The original has to leave the error indicator before its text is read, since PyObject_Str
    // must not run with an exception set and may itself raise; in that case the new error stands
    // and the original is dropped.
    Ref cause = Ref::steal(PyErr_GetRaisedException());
    Ref text = Ref::steal(PyObject_Str(cause.get()));
    if (!text) return false;
    PyErr_Format(PyExc_TypeError, "argument '%s': %U", name, text.get());
    Ref error = Ref::steal(PyErr_GetRaisedException());
    // PyException_SetCause and PyErr_SetRaisedException both steal their argument, hence the
    // release() calls.
    PyException_SetCause(error.get(), cause.release());
    PyErr_SetRaisedException(error.release());
    return false;
}

bool fail_arg(const char* name, std::string_view message) {
    PyErr_Format(PyExc_TypeError, "argument '%s': %.*s", name, static_cast<int>(message.size()), message.data());
    return false;
}

bool fail_arg_type(const char* name, PyObject* given, const char* expected) {
    PyErr_Format(PyExc_TypeError, "argument '%s': '%s' object cannot be converted to '%s'", name,
                 _PyType_Name(Py_TYPE(given)), expected);
    return false;
}

bool fail_arg_caused(const char* name, std::string_view message) {
    raise(PyExc_TypeError, message);
    return rewrap_arg_error(name);
}

bool fail_interrupted() {
    raise_kept_exception();
    return false;
}

bool fail_conversion(PyObject* given, const char* expected) {
    PyErr_Format(PyExc_TypeError, "'%s' object cannot be converted to '%s'", _PyType_Name(Py_TYPE(given)), expected);
    return false;
}

bool fail_narrowing() {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
}

PyObject* new_list(std::uint64_t n) {
    // Tested before the cast, which would turn a larger count into a negative size.
    if (n > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) return PyErr_NoMemory();
    return PyList_New(static_cast<Py_ssize_t>(n));
}

Py_ssize_t to_length(std::uint64_t n) {
    if (n > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
        PyErr_SetString(PyExc_OverflowError, "cannot fit 'int' into an index-sized integer");
        return -1;
    }
    return static_cast<Py_ssize_t>(n);
}

bool arg_f64(PyObject* o, const char* name, double& out) {
    if (PyFloat_CheckExact(o)) {
        out = PyFloat_AS_DOUBLE(o);
        return true;
    }
    out = PyFloat_AsDouble(o);
    // -1.0 is also an ordinary value, so only the pending error tells a failure from an object
    // that converts to -1.0.
    if (out == -1.0 && PyErr_Occurred()) return rewrap_arg_error(name);
    return true;
}

bool is_numpy_bool(PyObject* o) {
    // Matching by type name needs no numpy import; a subclass under another name does not match.
    const char* tp = Py_TYPE(o)->tp_name;
    return std::strcmp(tp, "numpy.bool_") == 0 || std::strcmp(tp, "numpy.bool") == 0;
}

namespace {

enum class BoolRead : std::uint8_t { read, failed, not_bool };

/// A bool or a numpy boolean into `out`; failed (error set) when the numpy
/// boolean's truth cannot be read, not_bool (no error) for anything else.
BoolRead classify_bool(PyObject* o, bool& out) {
    if (o == Py_True || o == Py_False) {
        out = o == Py_True;
        return BoolRead::read;
    }
    // An int such as 0 or 1 is not accepted as a bool: only a numpy boolean is asked for its
    // truth.
    if (!is_numpy_bool(o)) return BoolRead::not_bool;
    const int truth = PyObject_IsTrue(o);
    if (truth < 0) return BoolRead::failed;
    out = truth != 0;
    return BoolRead::read;
}

}  // namespace

bool arg_bool(PyObject* o, const char* name, bool& out) {
    switch (classify_bool(o, out)) {
        case BoolRead::read: return true;
        case BoolRead::failed: return rewrap_arg_error(name);
        case BoolRead::not_bool: break;
    }
    return fail_arg_type(name, o, "bool");
}

bool read_bool(PyObject* o, bool& out) {
    switch (classify_bool(o, out)) {
        case BoolRead::read: return true;
        case BoolRead::failed: return false;
        case BoolRead::not_bool: break;
    }
    return fail_conversion(o, "bool");
}

bool arg_opt_bool(PyObject* o, const char* name, std::optional<bool>& out) {
    if (o == nullptr || o == Py_None) {
        out.reset();
        return true;
    }
    bool b = false;
    if (!arg_bool(o, name, b)) return false;
    out = b;
    return true;
}

bool arg_i64(PyObject* o, const char* name, std::int64_t& out) {
    // PyNumber_Index refuses floats, so 2.0 is a TypeError and not a 2.
    Ref index = Ref::steal(PyNumber_Index(o));
    if (!index) return rewrap_arg_error(name);
    const long long v = PyLong_AsLongLong(index.get());
    if (v == -1 && PyErr_Occurred()) return rewrap_arg_error(name);
    out = v;
    return true;
}

bool arg_u64(PyObject* o, const char* name, std::uint64_t& out) {
    Ref index;
    PyObject* number = o;
    if (!PyLong_CheckExact(o)) {
        index = Ref::steal(PyNumber_Index(o));
        if (!index) return rewrap_arg_error(name);
        number = index.get();
    }
    const unsigned long long v = PyLong_AsUnsignedLongLong(number);
    // The error value is 2^64 - 1, itself a valid result, so it counts as a failure only with an
    // error pending.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return rewrap_arg_error(name);
    out = v;
    return true;
}

bool arg_i32(PyObject* o, const char* name, std::int32_t& out) {
    std::int64_t wide = 0;
    if (!arg_i64(o, name, wide)) return false;
    // Values that fit 64 bits but not 32, such as 2^31, fail here with narrow_int's OverflowError,
    // which carries no argument name.
    return narrow_int(wide, out);
}

bool arg_opt_i32(PyObject* o, const char* name, std::optional<std::int32_t>& out) {
    if (o == nullptr || o == Py_None) {
        out.reset();
        return true;
    }
    std::int32_t v = 0;
    if (!arg_i32(o, name, v)) return false;
    out = v;
    return true;
}

bool read_str(PyObject* o, std::string_view& out) {
    if (!PyUnicode_Check(o)) return fail_conversion(o, "str");
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(o, &size);
    if (data == nullptr) return false;
    out = std::string_view(data, static_cast<std::size_t>(size));
    return true;
}

bool arg_str(PyObject* o, const char* name, std::string_view& out) {
    if (!PyUnicode_Check(o)) return fail_arg_type(name, o, "str");
    // The type was tested first so that a mismatch names the argument. read_str can still fail on
    // the UTF-8 form, for instance on a lone surrogate, whose UnicodeEncodeError passes unchanged.
    return read_str(o, out) || rewrap_arg_error(name);
}

bool arg_opt_str(PyObject* o, const char* name, std::optional<std::string>& out) {
    if (o == nullptr || o == Py_None) {
        out.reset();
        return true;
    }
    std::string_view text;
    if (!arg_str(o, name, text)) return false;
    out.emplace(text);
    return true;
}

bool arg_bytes(PyObject* o, const char* name, std::string_view& out) {
    if (!PyBytes_Check(o)) return fail_arg_type(name, o, "bytes");
    out = std::string_view(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
    return true;
}

bool arg_instance(PyObject* o, const char* name, PyTypeObject* tp) {
    if (Py_IS_TYPE(o, tp) || PyType_IsSubtype(Py_TYPE(o), tp)) return true;
    return fail_arg_type(name, o, _PyType_Name(tp));
}

bool extract_non_negative(PyObject* o, const char* name, std::uint64_t& out) {
    const Ref index = Ref::steal(PyNumber_Index(o));
    if (!index) return rewrap_arg_error(name);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    // v is also -1 on overflow, which is no error yet: the branches below sort it by sign.
    if (v == -1 && overflow == 0 && PyErr_Occurred()) return false;
    // From 2^63 to 2^64 - 1 the signed read overflows but the value still fits, so it is read
    // again as unsigned.
    if (overflow > 0) {
        // 2^64 and above are refused rather than cut to their low 64 bits.
        const unsigned long long u = PyLong_AsUnsignedLongLong(index.get());
        if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
        out = u;
        return true;
    }
    if (overflow < 0) {
        // The bytes are not used; the call only finds out whether the value fits 128 signed bits.
        // -2^64 does and goes on to the ValueError, -2^200 does not and keeps the OverflowError.
        unsigned char wide[16];
        if (_PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(index.get()), wide, sizeof wide, 1, 1) < 0)
            return false;
    }
    if (overflow < 0 || v < 0) {
        PyErr_Format(PyExc_ValueError, "Expected a non-negative number, received: %S", index.get());
        return false;
    }
    out = static_cast<std::uint64_t>(v);
    return true;
}

std::optional<double> as_number(PyObject* o, Ref& failure) {
    // An int converts as its __float__ does, without the float object in between.
    const bool exact_int = PyLong_CheckExact(o);
    if (!exact_int) {
        // A float subclass is read by its stored value; a __float__ of its own is not called.
        if (PyFloat_Check(o)) return PyFloat_AS_DOUBLE(o);
        PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
        // Decided from the type's slots before converting, so an object without them, such as a
        // str, gives nullopt with no exception raised at all.
        if (nb == nullptr || (nb->nb_float == nullptr && nb->nb_index == nullptr)) return std::nullopt;
    }
    const double v = exact_int ? PyLong_AsDouble(o) : PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) {
        // Taking the exception clears the error indicator, so the caller can go on to other Python
        // calls.
        failure = Ref::steal(PyErr_GetRaisedException());
        keep_for_entry(failure);
        return std::nullopt;
    }
    return v;
}

PyObject* to_str(std::string_view text) {
    // The text must be UTF-8; other bytes give null with a UnicodeDecodeError set.
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

}  // namespace bind
