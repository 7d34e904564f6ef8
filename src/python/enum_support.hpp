// Shared pieces of the enumeration classes (Vtype, Comparator, Sense, ...).
#pragma once

#include <cstdint>
#include <optional>

#include "python/bind/python.hpp"

namespace py {

/// The integer an enumeration compares against: a signed 64-bit value by
/// Python's index conversion, or nothing (no error left set).
std::optional<std::int64_t> enum_operand_int(PyObject* other);

/// == / != of two enumeration values; NotImplemented for ordering operators.
PyObject* enum_compare(std::int64_t self, std::int64_t other, int op);

}  // namespace py
