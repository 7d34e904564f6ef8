// Members of Solution whose bodies live outside solution.cpp, which lists
// every member in the class record.
#pragma once

#include "python/bind/python.hpp"

namespace py::solution_members {

extern const char build_doc[];
PyObject* build(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace py::solution_members
