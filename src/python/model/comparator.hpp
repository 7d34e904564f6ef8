// Comparator objects: making them and reading them back.
#pragma once

#include <optional>

#include "core/constraint/comparator.hpp"
#include "python/bind/python.hpp"

namespace py {

PyObject* new_comparator(orvane::Comparator c);
std::optional<orvane::Comparator> comparator_of_object(PyObject* o);

}  // namespace py
