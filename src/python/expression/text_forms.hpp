// The text forms of expressions, constraints and models (core/writer) as
// Python str, and their failures as Python errors.
#pragma once

#include <cstddef>
#include <string>

#include "core/writer/text_error.hpp"
#include "python/bind/python.hpp"

namespace py {

/// Raises a missing variable as InternalPanicError with its text, an
/// interrupt as the exception kept for the call's entry; returns nullptr.
std::nullptr_t raise(const orvane::TextError& e);

/// A new str of the text, or its failure raised. Call once every lock the
/// text was made under is released.
PyObject* text_or_raise(const orvane::TextResult<std::string>& text);

}  // namespace py
