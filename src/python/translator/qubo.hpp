// The Python class Qubo.
#pragma once

#include "python/bind/python.hpp"
#include "translator/qubo/qubo.hpp"

namespace py {

/// A new Qubo object holding `q`; nullptr with the error set on failure.
PyObject* new_qubo(orvane::Qubo q);

}  // namespace py
