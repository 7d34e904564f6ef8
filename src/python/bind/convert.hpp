// Conversions of Python arguments and results.
//
// arg_* functions convert one extracted argument. On failure they return
// false with the error set: a TypeError reads "argument '<name>': <reason>"
// (the conversion's own TypeError, if any, becomes its __cause__); other
// errors (OverflowError, MemoryError) pass unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/util/interrupt.hpp"
#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"

namespace bind {

/// Sets the exception kept for the call's entry (what a signal handler
/// raised, interrupt.hpp) as the error in flight; returns false. For a loop
/// over the items of an argument, or over the objects a member makes, whose
/// InterruptCheck said stop (an item converted or made through Python's API
/// costs work::kTerm).
[[gnu::cold]] bool fail_interrupted();

/// Re-raises a pending TypeError as "argument '<name>': <message>" with the
/// original as __cause__; other pending errors stay as they are. Returns false.
bool rewrap_arg_error(const char* name);
/// Raises TypeError "argument '<name>': <message>"; returns false.
bool fail_arg(const char* name, std::string_view message);
/// Raises the type mismatch "argument '<name>': '<type>' object cannot be converted to '<expected>'".
bool fail_arg_type(const char* name, PyObject* given, const char* expected);
/// Raises TypeError "argument '<name>': <message>" whose __cause__ is
/// TypeError(<message>), as if a conversion had refused; returns false.
bool fail_arg_caused(const char* name, std::string_view message);

/// Raises the type mismatch of a value that is no argument (what Python code
/// returned): TypeError "'<type>' object cannot be converted to '<expected>'".
bool fail_conversion(PyObject* given, const char* expected);
/// A value Python code returned as a bool: a bool or a numpy boolean, else
/// fail_conversion "bool". False with the error set on failure.
bool read_bool(PyObject* o, bool& out);
/// A value Python code returned as a str, in UTF-8 (the view lives as long
/// as the object), else fail_conversion "str". False with the error set on failure.
bool read_str(PyObject* o, std::string_view& out);
/// `n` as the result of a length slot; past PY_SSIZE_T_MAX: OverflowError
/// "cannot fit 'int' into an index-sized integer" and -1.
Py_ssize_t to_length(std::uint64_t n);
/// `v` as a T; out of T's range: OverflowError "out of range integral type
/// conversion attempted" and false.
template <class T>
bool narrow_int(std::int64_t v, T& out);

bool arg_f64(PyObject* o, const char* name, double& out);
/// A bool or a numpy boolean.
bool arg_bool(PyObject* o, const char* name, bool& out);
/// nullptr (omitted) or None: nullopt; otherwise as arg_bool.
bool arg_opt_bool(PyObject* o, const char* name, std::optional<bool>& out);
bool arg_i32(PyObject* o, const char* name, std::int32_t& out);
bool arg_opt_i32(PyObject* o, const char* name, std::optional<std::int32_t>& out);
bool arg_i64(PyObject* o, const char* name, std::int64_t& out);
/// A Python integer (index protocol) as an unsigned 64-bit value: a negative
/// one raises OverflowError "can't convert negative int to unsigned", one of
/// 2^64 or more OverflowError "int too big to convert".
bool arg_u64(PyObject* o, const char* name, std::uint64_t& out);
/// A str; the view lives as long as the object.
bool arg_str(PyObject* o, const char* name, std::string_view& out);
/// nullptr (omitted) or None: nullopt; otherwise a str, copied.
bool arg_opt_str(PyObject* o, const char* name, std::optional<std::string>& out);
/// A bytes object (or subclass); the view lives as long as the object.
bool arg_bytes(PyObject* o, const char* name, std::string_view& out);
/// An instance of `tp` (or a subclass).
bool arg_instance(PyObject* o, const char* name, PyTypeObject* tp);
/// A Python integer (index protocol: int, bool, __index__) as a count. The
/// value is read as a signed 128-bit integer (beyond: the conversion's
/// OverflowError); a negative one raises ValueError "Expected a non-negative
/// number, received: {value}"; one of 2^64 or more raises OverflowError "int
/// too big to convert". A non-integer is the argument TypeError.
bool extract_non_negative(PyObject* o, const char* name, std::uint64_t& out);

/// Calls `f(item)` (a reference kept for the call) for each item of the
/// sequence argument `o` in order, and stops at the first `f` that returns
/// false (with the error set). A str, or an object that is no sequence, is
/// refused with the argument TypeError "'<type>' object cannot be converted
/// to 'Sequence'": a text is never split into characters. Lists and tuples
/// are read in place; other sequences item by item up to the length they
/// report. Checks for interrupts as it goes (fail_interrupted). Returns false
/// with the error set on failure.
template <class F>
bool for_each_item(PyObject* o, const char* name, F&& f);
/// Calls f(key, value) -> bool for each item of the dict argument `o` (a
/// dict or subclass, else the argument's type mismatch "dict"), in the
/// dict's order, holding both while f runs: f's conversions may run code
/// that changes the dict. Stops at the first failure (error set), and for an
/// interrupt as for_each_item does.
template <class F>
bool for_each_dict_item(PyObject* o, const char* name, F&& f);
/// The number of items of a list or tuple, for reserving room before
/// for_each_item; 0 for other sequences, whose stated length is not trusted.
inline std::size_t known_length(PyObject* o) noexcept {
    if (PyList_CheckExact(o)) return static_cast<std::size_t>(PyList_GET_SIZE(o));
    if (PyTuple_CheckExact(o)) return static_cast<std::size_t>(PyTuple_GET_SIZE(o));
    return 0;
}

/// The operand rule's number test: a float by value, else Python's float
/// conversion for objects that offer __float__ or __index__. No error is
/// left set: an exception the conversion raised is moved into `failure`,
/// one that is no Exception to the entry of the call (keep_for_entry).
std::optional<double> as_number(PyObject* o, Ref& failure);
/// True for Python's numpy boolean scalar type.
bool is_numpy_bool(PyObject* o);

PyObject* to_str(std::string_view text);
/// A new list of `n` empty slots (to be filled); MemoryError past what a list
/// can hold.
PyObject* new_list(std::uint64_t n);

// ======================================================================
// Definitions
// ======================================================================

/// Raises the OverflowError of narrow_int; returns false.
bool fail_narrowing();

template <class T>
bool narrow_int(std::int64_t v, T& out) {
    if (!std::in_range<T>(v)) return fail_narrowing();
    out = static_cast<T>(v);
    return true;
}

template <class F>
bool for_each_dict_item(PyObject* o, const char* name, F&& f) {
    if (!PyDict_Check(o)) return fail_arg_type(name, o, "dict");
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    orvane::InterruptCheck check(orvane::work::kTerm);
    for (std::size_t i = 0; PyDict_Next(o, &pos, &key, &value); ++i) {
        if (check.before_item(i)) return fail_interrupted();
        const Ref held_key = Ref::borrow(key);
        const Ref held_value = Ref::borrow(value);
        if (!f(held_key.get(), held_value.get())) return false;
    }
    return true;
}

template <class F>
bool for_each_item(PyObject* o, const char* name, F&& f) {
    orvane::InterruptCheck check(orvane::work::kTerm);
    if (PyList_CheckExact(o)) {
        // The list may change while f runs Python code: re-read its size and
        // hold each item.
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(o); ++i) {
            if (check.before_item(static_cast<std::size_t>(i))) return fail_interrupted();
            const Ref item = Ref::borrow(PyList_GET_ITEM(o, i));
            if (!f(item.get())) return false;
        }
        return true;
    }
    if (PyTuple_CheckExact(o)) {
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(o); ++i) {
            if (check.before_item(static_cast<std::size_t>(i))) return fail_interrupted();
            if (!f(PyTuple_GET_ITEM(o, i))) return false;
        }
        return true;
    }
    if (PyUnicode_Check(o) || !PySequence_Check(o)) return fail_arg_type(name, o, "Sequence");
    const Py_ssize_t n = PySequence_Size(o);
    if (n < 0) return rewrap_arg_error(name);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (check.before_item(static_cast<std::size_t>(i))) return fail_interrupted();
        const Ref item = Ref::steal(PySequence_GetItem(o, i));
        if (!item) return rewrap_arg_error(name);
        if (!f(item.get())) return false;
    }
    return true;
}

}  // namespace bind
