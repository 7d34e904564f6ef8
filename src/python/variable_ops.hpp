// Operators of the Python class Variable (arithmetic, power, comparisons).
#pragma once

#include <vector>

#include "python/bind/python.hpp"

namespace py {

/// Adds the number and comparison slots of Variable.
void append_variable_operator_slots(std::vector<PyType_Slot>& slots);

}  // namespace py
