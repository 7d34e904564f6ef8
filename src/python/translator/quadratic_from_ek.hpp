// What the from_ek members of the translators into quadratic formats (the
// QUBO matrix, the dimod BQM) share: the one argument `model` and the parts
// of the docstring that speak of it.
#pragma once

#include "core/model/model.hpp"
#include "python/bind/python.hpp"

namespace py::quadratic_from_ek {

/// The parameter `model`, after "Parameters\n----------\n".
inline constexpr char model_param[] =
    "model : Model\n"
    "    An unconstrained model that minimises an objective of degree two at\n"
    "    most, over variables that are all binary or all spin.\n\n";
/// The Raises section: the refusals of a model that is not such a model.
inline constexpr char raises[] =
    "Raises\n"
    "------\n"
    "ModelNotQuadraticError\n"
    "    If the objective has terms of degree three or more.\n"
    "ModelNotUnconstrainedError\n"
    "    If the model has constraints.\n"
    "ModelSenseNotMinimizeError\n"
    "    If the model maximises.\n"
    "ModelVtypeError\n"
    "    If a variable is neither binary nor spin, or the variables mix the two.";

/// The arguments of `from_ek(model)`: the model's handle, or nullptr with
/// the TypeError of the arguments raised.
const orvane::ModelHandle* parse_model(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace py::quadratic_from_ek
