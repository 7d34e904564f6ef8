// Sense objects: making them and reading them back.
#pragma once

#include <optional>

#include "core/model/sense.hpp"
#include "python/bind/python.hpp"

namespace py {

PyObject* new_sense(orvane::Sense s);
std::optional<orvane::Sense> sense_of_object(PyObject* o);
/// A Sense argument; otherwise the argument TypeError.
bool arg_sense(PyObject* o, const char* name, orvane::Sense& out);
/// An optional Sense argument: omitted or None is nothing; otherwise as arg_sense.
bool arg_opt_sense(PyObject* o, const char* name, std::optional<orvane::Sense>& out);

}  // namespace py
