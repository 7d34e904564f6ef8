// orvane._core.Comparator and orvane._core.Sense.
#include "python/comparator_sense.hpp"

#include <string>

#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/table.hpp"
#include "python/classes.hpp"
#include "python/enum_support.hpp"

namespace py {
namespace {

using orvane::Comparator;
using orvane::Sense;

// The cast checks neither the object's type nor the number's range, so callers taking an arbitrary
// object must test its class first, as comparator_of_object does.
Comparator comparator_value(PyObject* self) { return static_cast<Comparator>(enum_value(self)); }
Sense sense_value(PyObject* self) { return static_cast<Sense>(enum_value(self)); }

// ---------------------------------------------------------------------------
// Comparator

PyObject* comparator_get_name(PyObject* self, void*) {
    return bind::guarded([&] { return bind::to_str(orvane::comparator_name(comparator_value(self))); });
}

PyObject* comparator_str(PyObject* self) {
    // str() gives the symbol, such as '==' for Eq, while repr() gives the name.
    return bind::guarded([&] { return bind::to_str(orvane::comparator_symbol(comparator_value(self))); });
}

PyObject* comparator_repr(PyObject* self) {
    return bind::guarded([&] { return bind::to_str(orvane::comparator_name(comparator_value(self))); });
}

PyObject* comparator_richcompare(PyObject* self, PyObject* other, int op) {
    // The last argument refuses negative integers: Comparator.Le == 1 is True, and Comparator.Le
    // == -1 gets NotImplemented from here. Since self exists, the getter normally just returns the
    // class already made.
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

// Both attributes share one getter, so value is the name again and not the number, which int()
// gives. The class keeps pointers into this table, so it must have static lifetime, and the empty
// row ends it.
PyGetSetDef comparator_getset[] = {
    bind::getter<comparator_get_name>("name", nullptr),
    bind::getter<comparator_get_name>("value", nullptr),
    {},
};

// These numbers are cast straight to orvane::Comparator and back, so they must equal the values of
// that enum. Otherwise Comparator.Le in Python would mean another relation in the core.
constexpr EnumMember comparator_members[] = {{"Eq", 0}, {"Le", 1}, {"Ge", 2}};

// ---------------------------------------------------------------------------
// Sense

PyObject* sense_get_name(PyObject* self, void*) {
    return bind::guarded([&] { return bind::to_str(orvane::sense_name(sense_value(self))); });
}

PyObject* sense_get_value(PyObject* self, void*) {
    return bind::guarded([&] { return bind::to_str(orvane::sense_text(sense_value(self))); });
}

PyObject* sense_repr(PyObject* self) {
    // The class has no __str__ slot of its own, so str() falls back to this text as well.
    return bind::to_str(std::string("Sense.") + std::string(orvane::sense_name(sense_value(self))));
}

PyObject* sense_richcompare(PyObject* self, PyObject* other, int op) {
    return enum_richcompare(sense_class(), self, other, op, true);
}

constexpr char sense_doc[] =
    "Enumeration of optimization senses supported by the optimization system.\n\n"
    "This enumeration defines the type of optimization used for a model. The type\n"
    "influences the domain and behaviour of the model during optimization.\n";

// Unlike Comparator, the two attributes come from different core functions, sense_name and
// sense_text.
PyGetSetDef sense_getset[] = {
    bind::getter<sense_get_name>("name", nullptr),
    bind::getter<sense_get_value>("value", nullptr),
    {},
};

// As with the comparators, each number must match its orvane::Sense value, because sense_value
// only casts.
constexpr EnumMember sense_members[] = {{"Min", 0}, {"Max", 1}};

}  // namespace

PyTypeObject* comparator_class() {
    static PyTypeObject* cls = nullptr;
    // A failed creation leaves the pointer null, so the next call tries again instead of
    // remembering the failure. After a success the static keeps the one reference for the life of
    // the process, which is why callers get it borrowed.
    if (cls == nullptr)
        cls = create_enum_class("orvane._core.Comparator", comparator_doc, comparator_members,
                                {
                                    {Py_tp_getset, comparator_getset},
                                    bind::slot<comparator_str>(Py_tp_str),
                                    bind::slot<comparator_repr>(Py_tp_repr),
                                    bind::slot<comparator_richcompare>(Py_tp_richcompare),
                                });
    return cls;
}

PyTypeObject* sense_class() {
    static PyTypeObject* cls = nullptr;
    if (cls == nullptr)
        cls = create_enum_class("orvane._core.Sense", sense_doc, sense_members,
                                {
                                    {Py_tp_getset, sense_getset},
                                    bind::slot<sense_repr>(Py_tp_repr),
                                    bind::slot<sense_richcompare>(Py_tp_richcompare),
                                });
    return cls;
}

// Makes a fresh object on each call, so the result for Le equals Comparator.Le but is not the same
// object; Python code must compare with == and not with `is`.
PyObject* new_comparator(Comparator c) { return new_enum_object(comparator_class(), static_cast<std::uint8_t>(c)); }

std::optional<Comparator> comparator_of_object(PyObject* o) {
    PyTypeObject* cls = comparator_class();
    if (cls == nullptr) {
        // An empty result has to come without a pending exception, so a failure to create the
        // class is reported just like an object of another type.
        PyErr_Clear();
        return std::nullopt;
    }
    // Only instances of the class are accepted here. The integer 1 compares equal to
    // Comparator.Le, yet it yields nothing.
    if (!bind::is_instance(o, cls)) return std::nullopt;
    return comparator_value(o);
}

// A null class from the getter passes through new_enum_object as nullptr, with the error still
// set.
PyObject* new_sense(Sense s) { return new_enum_object(sense_class(), static_cast<std::uint8_t>(s)); }

// Follows the same contract as comparator_of_object: nothing for a foreign object, and no error
// left behind.
std::optional<Sense> sense_of_object(PyObject* o) {
    PyTypeObject* cls = sense_class();
    if (cls == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    if (!bind::is_instance(o, cls)) return std::nullopt;
    return sense_value(o);
}

bool arg_sense(PyObject* o, const char* name, Sense& out) {
    const std::optional<Sense> sense = sense_of_object(o);
    // Here the empty result becomes an argument error naming the parameter; out keeps its previous
    // value.
    if (!sense) return bind::fail_arg_type(name, o, "Sense");
    out = *sense;
    return true;
}

bool arg_opt_sense(PyObject* o, const char* name, std::optional<Sense>& out) {
    // Resetting first means that out is empty after a failure too, never holding a value from
    // before the call.
    out.reset();
    // An omitted argument (null) and an explicit None both count as success with no sense chosen,
    // so the caller cannot tell them apart.
    if (o == nullptr || o == Py_None) return true;
    Sense sense{};
    if (!arg_sense(o, name, sense)) return false;
    out = sense;
    return true;
}

}  // namespace py
