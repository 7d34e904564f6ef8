// The members of the Python class Model, defined in the model_*.cpp files by
// what they do; model.cpp lists them in the class record.
#pragma once

#include "python/bind/python.hpp"
#include "python/model/model_class.hpp"

namespace py::model_members {

// Variables (model_variables.cpp).
extern const char add_variable_doc[];
PyObject* add_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char add_variable_with_fallback_doc[];
PyObject* add_variable_with_fallback(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char get_variable_doc[];
PyObject* get_variable(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char variables_doc[];
PyObject* variables(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char vtypes_doc[];
PyObject* vtypes(PyObject* self, PyObject*);
extern const char num_variables_doc[];
PyObject* get_num_variables(PyObject* self, void*);
extern const char name_doc[];
PyObject* get_name(PyObject* self, void*);
extern const char environment_doc[];
PyObject* get_environment(PyObject* self, void*);

// Objective, constraints and sense (model_objective.cpp).
extern const char set_sense_doc[];
PyObject* set_sense(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char sense_doc[];
PyObject* get_sense(PyObject* self, void*);
extern const char objective_doc[];
PyObject* get_objective(PyObject* self, void*);
int set_objective_attr(PyObject* self, PyObject* value, void*);
extern const char set_objective_doc[];
PyObject* set_objective(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char add_objective_doc[];
PyObject* add_objective(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char add_constraint_doc[];
PyObject* add_constraint(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char constraints_doc[];
PyObject* get_constraints(PyObject* self, void*);
int set_constraints_attr(PyObject* self, PyObject* value, void*);
extern const char num_constraints_doc[];
PyObject* get_num_constraints(PyObject* self, void*);

// The whole model (model_contents.cpp).
PyObject* richcompare(PyObject* self, PyObject* other, int op);
extern const char equal_contents_doc[];
PyObject* equal_contents(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char deep_clone_doc[];
PyObject* deep_clone(PyObject* self, PyObject*);
PyObject* str(PyObject* self);
/// "Model(name=..., sense=..., objective=..., constraints=[...])", under the model's lock.
PyObject* repr(PyObject* self);
/// The model hash of the current contents, as a signed number with -1 replaced by -2.
Py_hash_t hash(PyObject* self);
PyObject* get_metadata(PyObject* self, void*);
int set_metadata(PyObject* self, PyObject* value, void*);
// Evaluation on solutions and samples (model_evaluation.cpp).
extern const char evaluate_doc[];
PyObject* evaluate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char evaluate_sample_doc[];
PyObject* evaluate_sample(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char violated_constraints_doc[];
PyObject* violated_constraints(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

extern const char substitute_doc[];
PyObject* substitute(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Blobs: model_blob.hpp.

}  // namespace py::model_members
