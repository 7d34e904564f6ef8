// Pieces of the module body that other files provide.
#pragma once

#include "python/bind/python.hpp"

namespace py {

/// The body of PyInit__core: the module, built once per process (one
/// interpreter only); nullptr with the error set on failure.
PyObject* module_entry();

/// Appends `name` to `module.__all__` (creating it) and sets the attribute.
bool add_to_module(PyObject* module, const char* name, PyObject* value);

/// Adds the functions of orvane._core.utils.
bool add_utils_functions(PyObject* utils);

}  // namespace py
