// Making ExpressionIterator objects (the class getter is in python/module/classes.hpp).
#pragma once

#include "core/environment/environment.hpp"
#include "core/expression/component_list.hpp"
#include "python/bind/python.hpp"

namespace py {

/// A new ExpressionIterator over `components`, whose indices are variables of `env`.
PyObject* new_expression_iterator(orvane::ComponentList components, orvane::EnvHandle env);

}  // namespace py
