// orvane._core.Vtype: enumeration of variable types.
#include "python/environment/vtype.hpp"

#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/common/enum_support.hpp"

namespace py {
namespace {

using orvane::Vtype;

// Exposes the core variable types as a Python enumeration. Each object holds a small number that
// value_of casts straight to the core type and new_vtype casts back, so the member table has to
// agree with the core's numbering. Other bindings read arguments through arg_opt_vtype, which
// relies on vtype_of_object for the class check.
constexpr const char* kGhostMessage = "you should not be able to interact with __Ghost variables in Python.";

// Checks neither the class of self nor the range of the number; slots get a Vtype by construction,
// and vtype_of_object tests the class first.
Vtype value_of(PyObject* self) { return static_cast<Vtype>(enum_value(self)); }

constexpr char name_doc[] = "The name of the variable type.";
constexpr char value_doc[] = "The value of the variable type (its name).";
// Serves both name and value, so the two agree. The ghost type panics here, while vtype_str still
// prints its name.
PyObject* vtype_get_name(PyObject* self, void*) {
    return bind::guarded([&] {
        const Vtype t = value_of(self);
        if (t == Vtype::Ghost) orvane::panic(kGhostMessage);
        return bind::to_str(orvane::vtype_name(t));
    });
}

PyObject* vtype_str(PyObject* self) {
    return bind::guarded([&] { return bind::to_str(orvane::vtype_name(value_of(self))); });
}

PyObject* vtype_richcompare(PyObject* self, PyObject* other, int op) {
    return enum_richcompare(vtype_class(), self, other, op, false);
}

constexpr char vtype_doc[] =
    "Enumeration of variable types supported by the optimization system.\n\n"
    "Binary variables take the values 0 and 1, Spin variables -1 and +1,\n"
    "Integer variables whole numbers within their bounds and Real variables\n"
    "any number within their bounds.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Variable, Vtype, Environment\n"
    ">>> with Environment():\n"
    "...     n = Variable(\"n\", vtype=Vtype.Integer)\n";

PyGetSetDef vtype_getset[] = {
    bind::getter<vtype_get_name>("name", name_doc),
    bind::getter<vtype_get_name>("value", value_doc),
    {},
};

// The numbers are the stored values: Vtype.Integer holds 2, which value_of turns into the core
// type numbered 2. Reordering either side alone would silently change types.
constexpr EnumMember vtype_members[] = {
    {"Binary", 0}, {"Spin", 1}, {"Integer", 2}, {"Real", 3}, {"__Ghost", 4},
};

}  // namespace

PyTypeObject* vtype_class() {
    return bind::class_once([] {
        return create_enum_class("orvane._core.Vtype", vtype_doc, vtype_members,
                                 {
                                     {Py_tp_getset, vtype_getset},
                                     bind::slot<vtype_str>(Py_tp_str),
                                     bind::slot<vtype_str>(Py_tp_repr),
                                     bind::slot<vtype_richcompare>(Py_tp_richcompare),
                                 });
    });
}

PyObject* new_vtype(Vtype t) { return new_enum_object(vtype_class(), static_cast<std::uint8_t>(t)); }

std::optional<Vtype> vtype_of_object(PyObject* o) {
    PyTypeObject* cls = vtype_class();
    // An empty result promises no pending Python error, so a failure to create the class is
    // cleared here.
    if (cls == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    if (!bind::is_instance(o, cls)) return std::nullopt;
    return value_of(o);
}

// True with out empty means omitted or None; false means the TypeError is set. The number 3 is
// refused although Real is stored as 3, because only Vtype objects are accepted.
bool arg_opt_vtype(PyObject* o, const char* name, std::optional<Vtype>& out) {
    out.reset();
    if (o == nullptr || o == Py_None) return true;
    out = vtype_of_object(o);
    return out.has_value() || bind::fail_arg_type(name, o, "Vtype");
}

}  // namespace py
