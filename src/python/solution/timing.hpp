// Timing objects: making them and reading them back.
#pragma once

#include <optional>

#include "core/solution/timing.hpp"
#include "python/bind/python.hpp"

namespace py {

/// A new Timing object holding a copy of `t`.
PyObject* new_timing(const orvane::Timing& t);
/// The value of a Timing object, or nullptr for other objects.
orvane::Timing* timing_of(PyObject* o);
/// An optional Timing argument, copied: omitted or None is nothing;
/// another object the argument TypeError.
bool arg_opt_timing(PyObject* o, const char* name, std::optional<orvane::Timing>& out);

}  // namespace py
