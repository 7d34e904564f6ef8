// The Python class Vtype.
#pragma once

#include <optional>

#include "core/variable/vtype.hpp"
#include "python/bind/python.hpp"

namespace py {

/// A new Vtype object (not the class attribute singleton) for `t`.
PyObject* new_vtype(orvane::Vtype t);
/// The value of a Vtype object, or nothing for other objects.
std::optional<orvane::Vtype> vtype_of_object(PyObject* o);
/// An optional Vtype argument: omitted or None is nothing; otherwise the
/// argument TypeError for anything but a Vtype.
bool arg_opt_vtype(PyObject* o, const char* name, std::optional<orvane::Vtype>& out);

}  // namespace py
