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
/// A Sense argument; otherwise the argument TypeError.
bool arg_sense(PyObject* o, const char* name, orvane::Sense& out);
/// An optional Sense argument: omitted or None is nothing; otherwise as arg_sense.
bool arg_opt_sense(PyObject* o, const char* name, std::optional<orvane::Sense>& out);

}  // namespace py
