// Members of Solution whose bodies live outside solution.cpp, which lists
// every member in the class record.
#pragma once

#include "python/bind/python.hpp"

namespace py::solution_members {

// A const object at namespace scope has internal linkage unless it was declared extern before. The
// files that define these docstrings therefore have to include this header, or the class record
// would not link.
extern const char build_doc[];
PyObject* build(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// solution_from_data.cpp
extern const char* const from_dict_doc;
// The three from_ functions keep the self parameter to fit the common signature, but their
// definitions ignore it.
PyObject* from_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char* const from_dicts_doc;
PyObject* from_dicts(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char* const from_counts_doc;
PyObject* from_counts(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// solution_text.cpp
extern const char print_doc[];
PyObject* print(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// str and repr take self alone, so they do not fit Fastcall.
PyObject* str(PyObject* self);
PyObject* repr(PyObject* self);

using Fastcall = PyObject*(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// solution_stats.cpp
extern const char expectation_value_doc[], feasibility_ratio_doc[], highest_constraint_violations_doc[], best_doc[];
// A function type can declare functions but not define them; each definition spells out its
// parameters and has to match Fastcall exactly.
Fastcall expectation_value, feasibility_ratio, highest_constraint_violations, best;

// solution_filter.cpp
extern const char filter_doc[], filter_feasible_doc[];
Fastcall filter, filter_feasible;

// solution_columns.cpp
extern const char add_var_doc[], add_vars_doc[], remove_var_doc[], remove_vars_doc[];
Fastcall add_var, add_vars, remove_var, remove_vars;

}  // namespace py::solution_members
