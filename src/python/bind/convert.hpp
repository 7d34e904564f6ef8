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

#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"

namespace bind {

/// Re-raises a pending TypeError as "argument '<name>': <message>" with the
/// original as __cause__; other pending errors stay as they are. Returns false.
bool rewrap_arg_error(const char* name);
/// Raises TypeError "argument '<name>': <message>"; returns false.
bool fail_arg(const char* name, std::string_view message);
/// Raises the type mismatch "argument '<name>': '<type>' object cannot be converted to '<expected>'".
bool fail_arg_type(const char* name, PyObject* given, const char* expected);

bool arg_f64(PyObject* o, const char* name, double& out);
/// A bool or a numpy boolean.
bool arg_bool(PyObject* o, const char* name, bool& out);
/// nullptr (omitted) or None: nullopt; otherwise as arg_bool.
bool arg_opt_bool(PyObject* o, const char* name, std::optional<bool>& out);
bool arg_i32(PyObject* o, const char* name, std::int32_t& out);
bool arg_opt_i32(PyObject* o, const char* name, std::optional<std::int32_t>& out);
bool arg_i64(PyObject* o, const char* name, std::int64_t& out);
/// A str; the view lives as long as the object.
bool arg_str(PyObject* o, const char* name, std::string_view& out);
/// nullptr (omitted) or None: nullopt; otherwise a str, copied.
bool arg_opt_str(PyObject* o, const char* name, std::optional<std::string>& out);
/// A bytes object (or subclass); the view lives as long as the object.
bool arg_bytes(PyObject* o, const char* name, std::string_view& out);
/// An instance of `tp` (or a subclass).
bool arg_instance(PyObject* o, const char* name, PyTypeObject* tp);

/// The operand rule's number test: a float by value, else Python's float
/// conversion for objects that offer __float__ or __index__. No error is
/// left set: an exception the conversion raised is moved into `failure`.
std::optional<double> as_number(PyObject* o, Ref& failure);
/// True for Python's numpy boolean scalar type.
bool is_numpy_bool(PyObject* o);

PyObject* to_str(std::string_view text);
PyObject* to_bytes(std::string_view data);

}  // namespace bind
