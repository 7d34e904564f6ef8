// Python objects held by the core as foreign values (analysis values, pass
// union entries). Each holder owns one reference, so the garbage collector
// sees one reference per holder it traverses.
#pragma once

#include <string>

#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"
#include "transformations/foreign_value.hpp"

namespace py {

/// The foreign value of a Python object; takes over the reference. Its text
/// is the object's __repr__().
orvane::ForeignValue foreign_object(bind::Ref object);
/// The Python object of a foreign value made above (borrowed), or null for any other.
PyObject* object_of_foreign(const orvane::ForeignValue& v) noexcept;

/// Appends "Py(0x...)": the object's address in lowercase hexadecimal (the
/// debug form of passes backed by Python objects).
void append_object_address(std::string& out, const PyObject* object);

}  // namespace py
