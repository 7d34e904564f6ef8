// Shared pieces of the enumeration classes (Vtype, Comparator, Sense, ...).
//
// An enumeration object holds one byte, its member's number. Members are
// class attributes made once with the class; getters of other classes hand
// out new objects holding the same number.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "python/bind/klass.hpp"
#include "python/bind/python.hpp"

namespace py {

using EnumBox = bind::Box<std::uint8_t>;

struct EnumMember {
    const char* name;
    std::uint8_t value;
};

/// Creates a final class without constructor whose objects hold one byte and
/// adds one class attribute per member. Returns nullptr with the error set.
PyTypeObject* create_enum_class(const char* qualified_name, const char* doc, std::span<const EnumMember> members,
                                std::vector<PyType_Slot> slots);

/// The number held by an enumeration object.
inline std::uint8_t enum_value(PyObject* o) noexcept { return bind::unbox<std::uint8_t>(o); }

/// A new object of `cls` holding `value`.
PyObject* new_enum_object(PyTypeObject* cls, std::uint8_t value);

/// The integer an enumeration compares against: a signed 64-bit value by
/// Python's index conversion, or nothing (no error left set).
std::optional<std::int64_t> enum_operand_int(PyObject* other);

/// == / != of two enumeration values; NotImplemented for ordering operators.
PyObject* enum_compare(std::int64_t self, std::int64_t other, int op);

/// The rich comparison of an enumeration class: same class by member, else
/// integers by number, else NotImplemented. `unsigned_only` refuses negative
/// integers.
PyObject* enum_richcompare(PyTypeObject* cls, PyObject* self, PyObject* other, int op, bool unsigned_only);

/// __int__ of enumeration objects.
PyObject* enum_int(PyObject* self);

}  // namespace py
