// The Python class IR: the intermediate representation a run returns.
#pragma once

#include "python/bind/python.hpp"
#include "transformations/ir.hpp"

namespace py {

/// A new IR object holding `ir`, which no member changes afterwards.
PyObject* new_ir(orvane::IR ir);
/// The IR of an IR object, or nullptr for other objects.
const orvane::IR* ir_of(PyObject* o);

}  // namespace py
