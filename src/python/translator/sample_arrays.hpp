// The translate member that AwsTranslator and NumpyTranslator share: an
// aggregated sample table and its counts and energies into a Solution.
#pragma once

#include "python/bind/python.hpp"

namespace py {

/// The docstring of translate_sample_arrays.
extern const char translate_sample_arrays_doc[];

/// translate(sol_agg, indices, counts, energies, timing, env), static: the
/// arrays checked for type, then the environment resolved, the arrays'
/// contiguity checked and the solution built by numpy_samples_to_solution.
PyObject* translate_sample_arrays(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace py
