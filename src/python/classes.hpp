// Class getters of the extension module. Each creates its class object once
// per process and returns it (borrowed), or nullptr with the error set.
#pragma once

#include "python/bind/python.hpp"

namespace py {

PyTypeObject* vtype_class();
PyTypeObject* comparator_class();
PyTypeObject* sense_class();
PyTypeObject* bounds_class();
PyTypeObject* unbounded_class();
PyTypeObject* environment_class();
PyTypeObject* variable_class();
PyTypeObject* expression_class();
PyTypeObject* constraint_class();

}  // namespace py
