// orvane._core.Comparator: the relation of a constraint's two sides.
#include "python/model/comparator.hpp"

#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/table.hpp"
#include "python/common/enum_support.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

using orvane::Comparator;

// Exposes the relation of a constraint to Python as an enum class with the members Eq, Le and Ge.
// An object carries a small number, which comparator_value casts straight to the core enum before
// a name or symbol is looked up. In the other direction new_comparator wraps a core value, and
// comparator_of_object reads one back from an arbitrary Python object. Both go through
// comparator_class, which makes the class by way of bind::class_once.
Comparator comparator_value(PyObject* self) { return static_cast<Comparator>(enum_value(self)); }

PyObject* comparator_get_name(PyObject* self, void*) {
    return bind::guarded([&] { return bind::to_str(orvane::comparator_name(comparator_value(self))); });
}

PyObject* comparator_str(PyObject* self) {
    return bind::guarded([&] { return bind::to_str(orvane::comparator_symbol(comparator_value(self))); });
}

// Gives the name where str gives the symbol, so for Eq str is '==' and repr is not.
PyObject* comparator_repr(PyObject* self) {
    return bind::guarded([&] { return bind::to_str(orvane::comparator_name(comparator_value(self))); });
}

PyObject* comparator_richcompare(PyObject* self, PyObject* other, int op) {
    return enum_richcompare(comparator_class(), self, other, op, true);
}

constexpr char comparator_doc[] =
    "Comparison operators used to define constraints.\n\n"
    "This enumeration represents the logical relation between the left-hand side\n"
    "(LHS) and the right-hand side (RHS) of a constraint.\n\n"
    "Attributes\n"
    "----------\n"
    "Eq : Comparator\n"
    "    Equality constraint (lhs == rhs).\n"
    "Le : Comparator\n"
    "    Less-than-or-equal constraint (lhs <= rhs).\n"
    "Ge : Comparator\n"
    "    Greater-than-or-equal constraint (lhs >= rhs).\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Comparator\n"
    ">>> str(Comparator.Eq)\n"
    "'=='\n";

// Both attributes run the same getter, so value is the name text too, not the stored number.
PyGetSetDef comparator_getset[] = {
    bind::getter<comparator_get_name>("name", nullptr),
    bind::getter<comparator_get_name>("value", nullptr),
    {},
};

// These numbers must equal the values of the core enum, because comparator_value and
// new_comparator cast between the two without a lookup.
constexpr EnumMember comparator_members[] = {{"Eq", 0}, {"Le", 1}, {"Ge", 2}};

}  // namespace

PyTypeObject* comparator_class() {
    return bind::class_once([] {
        return create_enum_class("orvane._core.Comparator", comparator_doc, comparator_members,
                                 {
                                     {Py_tp_getset, comparator_getset},
                                     bind::slot<comparator_str>(Py_tp_str),
                                     bind::slot<comparator_repr>(Py_tp_repr),
                                     bind::slot<comparator_richcompare>(Py_tp_richcompare),
                                 });
    });
}

PyObject* new_comparator(Comparator c) { return new_enum_object(comparator_class(), static_cast<std::uint8_t>(c)); }

std::optional<Comparator> comparator_of_object(PyObject* o) {
    PyTypeObject* cls = comparator_class();
    if (cls == nullptr) {
        // A class that could not be made counts as "not a Comparator"; its error is cleared so the
        // caller can set its own.
        PyErr_Clear();
        return std::nullopt;
    }
    if (!bind::is_instance(o, cls)) return std::nullopt;
    return comparator_value(o);
}

}  // namespace py
