// The Python classes of the built-in passes: reading their settings back.
#pragma once

#include "python/bind/python.hpp"
#include "transformations/binary_spin_pass.hpp"
#include "transformations/change_sense_pass.hpp"

namespace py {

/// The pass of a ChangeSensePass object, or nullptr for other objects.
const orvane::ChangeSensePass* change_sense_pass_of(PyObject* o);
/// The pass of a BinarySpinPass object, or nullptr for other objects.
const orvane::BinarySpinPass* binary_spin_pass_of(PyObject* o);

}  // namespace py
