/*
 * Builds enumeration classes whose objects are a boxed byte, and gives them comparison and integer
 * conversion. Creation adds the shared dealloc and __int__ to the caller's slots, then attaches
 * one boxed object per member. Comparison reads the byte back, widens both sides to 64 bits and
 * leaves the verdict to enum_compare.
 */
#include "python/common/enum_support.hpp"

#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"

namespace py {

PyTypeObject* create_enum_class(const char* qualified_name, const char* doc, std::span<const EnumMember> members,
                                std::vector<PyType_Slot> slots) {
    slots.push_back(bind::slot<bind::box_dealloc<std::uint8_t>>(Py_tp_dealloc));
    slots.push_back(bind::slot<enum_int>(Py_nb_int));
    PyTypeObject* created = bind::create_class({
        .name = qualified_name,
        .doc = doc,
        .basicsize = sizeof(EnumBox),
        .constructible = false,
        .slots = std::move(slots),
    });
    if (created == nullptr) return nullptr;
    for (const EnumMember& m : members) {
        bind::Ref member = bind::Ref::steal(bind::box_new<std::uint8_t>(created, m.value));
        // The Ref drops this function's own reference to the member on either path. On failure the
        // class goes too, so no caller sees one with members missing.
        if (!member || !bind::set_class_attr(created, m.name, member.get())) {
            Py_DECREF(created);
            return nullptr;
        }
    }
    return created;
}

PyObject* new_enum_object(PyTypeObject* cls, std::uint8_t value) {
    // Callers pass a class getter's result straight in; when it is null the getter has already set
    // the error.
    if (cls == nullptr) return nullptr;
    return bind::box_new<std::uint8_t>(cls, value);
}

std::optional<std::int64_t> enum_operand_int(PyObject* other) {
    // Floats and strings have no index conversion and stop here, while True passes and counts as
    // 1.
    if (!PyIndex_Check(other)) return std::nullopt;
    bind::Ref index = bind::Ref::steal(PyNumber_Index(other));
    if (!index) {
        bind::drop_error();
        return std::nullopt;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    // -1 is also a valid result, so only a pending error makes it a failure. Overflow sets no
    // error and is reported through the flag: 2**63 ends here as nothing.
    if (overflow != 0 || (v == -1 && PyErr_Occurred())) {
        PyErr_Clear();
        return std::nullopt;
    }
    return v;
}

PyObject* enum_compare(std::int64_t self, std::int64_t other, int op) {
    switch (op) {
        case Py_EQ: return bind::boolean(self == other);
        case Py_NE: return bind::boolean(self != other);
        default: return bind::not_implemented();
    }
}

PyObject* enum_richcompare(PyTypeObject* cls, PyObject* self, PyObject* other, int op, bool unsigned_only) {
    if (op != Py_EQ && op != Py_NE) return bind::not_implemented();
    const std::int64_t mine = enum_value(self);
    // The class check must come first, because enum_value reads the byte without looking at the
    // type.
    if (cls != nullptr && bind::is_instance(other, cls)) return enum_compare(mine, enum_value(other), op);
    if (auto v = enum_operand_int(other)) {
        // With unsigned_only, -1 falls through to NotImplemented; Python then tries the other
        // operand and finally identity, so == normally gives False.
        if (!unsigned_only || *v >= 0) return enum_compare(mine, *v, op);
    }
    return bind::not_implemented();
}

PyObject* enum_int(PyObject* self) { return PyLong_FromLong(enum_value(self)); }

}  // namespace py
