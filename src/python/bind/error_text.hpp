// The text of a Python error that becomes an error value.
#pragma once

#include <string>

#include "python/bind/python.hpp"

namespace bind {

/// "{qualified type name}: {str(exc)}", or "{name}: <exception str() failed>"
/// when str() itself fails. Leaves no error set.
std::string exception_text(PyObject* exc);

/// The text of the error in flight, which is cleared. A FatalError coming
/// back through Python code is resumed as a fatal error instead.
std::string take_error_text();

}  // namespace bind
