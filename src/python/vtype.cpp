// orvane._core.Vtype: enumeration of variable types.
#include "python/vtype.hpp"

#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/classes.hpp"
#include "python/enum_support.hpp"

namespace py {
namespace {

using orvane::Vtype;
using VtypeBox = bind::Box<Vtype>;

constexpr const char* kGhostMessage = "you should not be able to interact with __Ghost variables in Python.";

// Unboxes without checking the type, so `self` must already be known to be a Vtype. Slots and
// getters get that from Python; `vtype_of_object` tests it first.
Vtype value_of(PyObject* self) { return bind::unbox<Vtype>(self); }

// Shared by the `name` and `value` getters, which therefore give the same string and both panic on
// Ghost. It has no guard of its own and relies on its callers to run it inside one.
PyObject* name_body(PyObject* self) {
    const Vtype t = value_of(self);
    if (t == Vtype::Ghost) orvane::panic(kGhostMessage);
    const auto name = orvane::vtype_name(t);
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

constexpr char name_doc[] = "The name of the variable type.";
PyObject* vtype_get_name(PyObject* self, void*) {
    return bind::guarded([&] { return name_body(self); });
}

constexpr char value_doc[] = "The value of the variable type (its name).";
PyObject* vtype_get_value(PyObject* self, void*) {
    return bind::guarded([&] { return bind::guarded([&] { return name_body(self); }); });
}

// Serves both str() and repr(). There is no Ghost test here, so printing such a member yields its
// name where the getters would panic.
PyObject* vtype_str(PyObject* self) {
    return bind::guarded([&] {
        const auto name = orvane::vtype_name(value_of(self));
        return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    });
}

PyObject* vtype_int(PyObject* self) { return PyLong_FromLong(static_cast<long>(value_of(self))); }

PyObject* vtype_richcompare(PyObject* self, PyObject* other, int op) {
    const auto mine = static_cast<std::int64_t>(value_of(self));
    // Another Vtype is unboxed and compared by its underlying number; only other objects are tried
    // as integers. Anything else is declined, which lets Python try the other operand.
    if (auto t = vtype_of_object(other)) return enum_compare(mine, static_cast<std::int64_t>(*t), op);
    if (auto v = enum_operand_int(other)) return enum_compare(mine, *v, op);
    return bind::not_implemented();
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

// CPython reads this array up to the empty entry and keeps pointers into it, so it must outlive
// the class.
PyGetSetDef vtype_getset[] = {
    bind::getter<vtype_get_name>("name", name_doc),
    bind::getter<vtype_get_value>("value", value_doc),
    {},
};

PyTypeObject* create_vtype_class() {
    // Holds the class for the rest of the process, and is set only once every member is in place.
    // After a failure it stays null, and the next call starts over.
    static PyTypeObject* cls = nullptr;
    if (cls != nullptr) return cls;
    bind::ClassSpec spec{
        .name = "orvane._core.Vtype",
        .doc = vtype_doc,
        .basicsize = sizeof(VtypeBox),
        .constructible = false,
        .slots = {
            bind::slot<bind::box_dealloc<Vtype>>(Py_tp_dealloc),
            {Py_tp_getset, vtype_getset},
            bind::slot<vtype_str>(Py_tp_str),
            bind::slot<vtype_str>(Py_tp_repr),
            bind::slot<vtype_int>(Py_nb_int),
            bind::slot<vtype_richcompare>(Py_tp_richcompare),
        },
    };
    PyTypeObject* created = bind::create_class(spec);
    if (created == nullptr) return nullptr;
    static constexpr std::pair<const char*, Vtype> members[] = {
        {"Binary", Vtype::Binary}, {"Spin", Vtype::Spin},       {"Integer", Vtype::Integer},
        {"Real", Vtype::Real},     {"__Ghost", Vtype::Ghost},
    };
    for (const auto& [name, t] : members) {
        // The class is not constructible from Python, so members are boxed directly. `member` owns
        // the new reference and drops it at the end of each round; `set_class_attr` is only lent
        // the pointer.
        bind::Ref member = bind::Ref::steal(bind::box_new<Vtype>(created, t));
        if (!member || !bind::set_class_attr(created, name, member.get())) {
            Py_DECREF(created);
            return nullptr;
        }
    }
    cls = created;
    return cls;
}

}  // namespace

PyTypeObject* vtype_class() { return create_vtype_class(); }

// Boxes the value anew instead of fetching the class attribute, so compare results with == and not
// by identity.
PyObject* new_vtype(Vtype t) {
    PyTypeObject* cls = vtype_class();
    if (cls == nullptr) return nullptr;
    return bind::box_new<Vtype>(cls, t);
}

std::optional<Vtype> vtype_of_object(PyObject* o) {
    PyTypeObject* cls = vtype_class();
    if (cls == nullptr || !bind::is_instance(o, cls)) {
        // A failed class creation is reported as "not a Vtype". Its exception is cleared because
        // callers go on as normal after an empty result.
        if (cls == nullptr) PyErr_Clear();
        return std::nullopt;
    }
    return value_of(o);
}

}  // namespace py
