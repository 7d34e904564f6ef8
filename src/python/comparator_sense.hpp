// The Python classes Comparator and Sense.
#pragma once

#include <optional>

#include "core/constraint/comparator.hpp"
#include "core/model/sense.hpp"
#include "python/bind/python.hpp"

namespace py {

PyObject* new_comparator(orvane::Comparator c);
std::optional<orvane::Comparator> comparator_of_object(PyObject* o);
PyObject* new_sense(orvane::Sense s);
std::optional<orvane::Sense> sense_of_object(PyObject* o);

}  // namespace py
