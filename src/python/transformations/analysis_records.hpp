// The Python classes of the analysis records: MaxBias, BinarySpinInfo and
// IfElseInfo. Each object holds its own copy of a record.
#pragma once

#include "python/bind/python.hpp"
#include "transformations/analysis_records.hpp"

namespace py {

PyObject* new_max_bias(const orvane::MaxBias& r);
PyObject* new_binary_spin_info(const orvane::BinarySpinInfo& r);
PyObject* new_if_else_info(const orvane::IfElseInfo& r);

}  // namespace py
