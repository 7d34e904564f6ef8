// The members of the Python class Expression, defined in the files beside
// this one by what they do; expression.cpp lists them in the class record.
#pragma once

#include "python/bind/python.hpp"

namespace py::expression_members {

// Operators (expression_ops.cpp).
PyObject* add(PyObject* a, PyObject* b);
// Python calls a binary number slot with the expression on either side: `e - 3` puts it in `a`, `3
// - e` in `b`.
PyObject* subtract(PyObject* a, PyObject* b);
PyObject* multiply(PyObject* a, PyObject* b);
// `mod` is None for `e ** n` and the third argument for `pow(e, n, mod)`.
PyObject* power(PyObject* base, PyObject* exponent, PyObject* mod);
PyObject* negative(PyObject* self);
// The in-place forms change `a` and return a new reference to it, so the name stays bound to the
// same object.
PyObject* inplace_add(PyObject* a, PyObject* b);
PyObject* inplace_subtract(PyObject* a, PyObject* b);
PyObject* inplace_multiply(PyObject* a, PyObject* b);
PyObject* richcompare(PyObject* self, PyObject* other, int op);

// Queries (expression_queries.cpp).
extern const char degree_doc[];
PyObject* degree(PyObject* self, PyObject*);
// The extern declarations matter: a constexpr array at namespace scope has internal linkage unless
// an extern declaration comes first, so the defining files must include this header.
extern const char get_offset_doc[];
PyObject* get_offset(PyObject* self, PyObject*);
extern const char get_linear_doc[];
// In this calling form `args` holds `nargs` positional values followed by those of the keywords in
// `kwnames`. `get_linear(variable=x)` arrives with nargs 0 and one name.
PyObject* get_linear(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char get_quadratic_doc[];
PyObject* get_quadratic(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char get_higher_order_doc[];
PyObject* get_higher_order(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char num_variables_doc[];
// Has the shape of a getter, so it is read as an attribute; the second parameter is the getter's
// closure.
PyObject* get_num_variables(PyObject* self, void*);
extern const char has_quadratic_doc[];
PyObject* has_quadratic(PyObject* self, PyObject*);
extern const char has_higher_order_doc[];
PyObject* has_higher_order(PyObject* self, PyObject*);
extern const char is_constant_doc[];
PyObject* is_constant(PyObject* self, PyObject*);
extern const char is_equal_doc[];
PyObject* is_equal(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char equal_contents_doc[];
PyObject* equal_contents(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Substitution (expression_substitute.cpp).
extern const char substitute_doc[];
PyObject* substitute(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Listings (expression_listings.cpp).
extern const char variables_doc[];
PyObject* variables(PyObject* self, PyObject*);
extern const char items_doc[];
PyObject* items(PyObject* self, PyObject*);
extern const char linear_items_doc[];
PyObject* linear_items(PyObject* self, PyObject*);
extern const char quadratic_items_doc[];
PyObject* quadratic_items(PyObject* self, PyObject*);
extern const char higher_order_items_doc[];
PyObject* higher_order_items(PyObject* self, PyObject*);

// Text forms (expression_text.cpp).
PyObject* str(PyObject* self);
PyObject* repr(PyObject* self);

// Blobs: expression_blob.hpp.

}  // namespace py::expression_members
