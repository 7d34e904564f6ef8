// The Python class LogElement: a copy of one entry of an execution log.
#pragma once

#include "python/bind/python.hpp"
#include "transformations/ir.hpp"

namespace py {

/// A new LogElement object holding copies of the entry's timing, pass name
/// and kind (the nested log stays behind).
PyObject* new_log_element(const orvane::LogElement& entry);

}  // namespace py
