// Raising Python exceptions from C++ text.
#pragma once

#include <cstddef>
#include <string_view>

#include "python/bind/python.hpp"

namespace bind {

/// Raises `cls` with `message` as its only argument; returns nullptr.
std::nullptr_t raise(PyObject* cls, std::string_view message);
/// Makes `cause` (a borrowed reference; nothing when null) the __cause__ of
/// the pending exception, so a traceback shows what went wrong first.
void set_cause(PyObject* cause);

/// The class that the call guard raises for internal panics (a borrowed
/// reference; nullptr with the error set when it cannot be made).
using PanicClassGetter = PyObject* (*)();
/// Tells the guard where that class comes from; the module sets it once at
/// import. Until then the guard raises RuntimeError.
void set_internal_panic_class(PanicClassGetter getter) noexcept;
/// The class set above (RuntimeError when none is set).
PyObject* internal_panic_class();

}  // namespace bind
