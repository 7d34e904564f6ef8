/*
 * Turns a ClassSpec into a heap type and provides the error-raising and attribute helpers that
 * classes share. create_class completes the spec's slots with its docstring and constructor
 * choice, hands them to CPython, and on failure chains the original error under a RuntimeError.
 * set_class_attr works on the finished type.
 */
#include "python/bind/klass.hpp"

#include <cstring>
#include <string>

#include "python/bind/ref.hpp"

namespace bind {

PyObject* no_constructor(PyTypeObject* tp, PyObject*, PyObject*) noexcept {
    PyErr_Format(PyExc_TypeError, "No constructor defined for %s", _PyType_Name(tp));
    return nullptr;
}

PyTypeObject* create_class(const ClassSpec& spec) {
    std::vector<PyType_Slot> slots = spec.slots;
    if (spec.doc != nullptr) slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
    if (!spec.constructible) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&no_constructor)});
    // The zero entry ends the table for CPython, so it has to follow the optional slots above.
    slots.push_back({0, nullptr});

    // A name without a module part reports "builtins", as built-in types do.
    const bool has_module = std::strchr(spec.name, '.') != nullptr;
    // Kept in a local because type_spec borrows its characters, which must live until
    // PyType_FromSpec returns.
    const std::string qualified = has_module ? std::string(spec.name) : "builtins." + std::string(spec.name);

    PyType_Spec type_spec{};
    type_spec.name = qualified.c_str();
    type_spec.basicsize = spec.basicsize;
    type_spec.itemsize = 0;
    type_spec.flags = Py_TPFLAGS_DEFAULT | (spec.subclassable ? Py_TPFLAGS_BASETYPE : 0u) |
                      (spec.gc ? Py_TPFLAGS_HAVE_GC : 0u) | spec.extra_flags;
    type_spec.slots = slots.data();

    PyObject* created = PyType_FromSpec(&type_spec);
    if (created == nullptr) {
        // The original error is taken out first, since PyErr_Format below would replace it;
        // PyException_SetCause then takes over the reference.
        Ref cause = Ref::steal(PyErr_GetRaisedException());
        // "orvane._core.Vtype" is reported as "Vtype"; a name without a dot is used whole.
        const char* dot = std::strrchr(spec.name, '.');
        PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s",
                     dot != nullptr ? dot + 1 : spec.name);
        Ref error = Ref::steal(PyErr_GetRaisedException());
        PyException_SetCause(error.get(), cause.release());
        PyErr_SetRaisedException(error.release());
        return nullptr;
    }
    auto* tp = reinterpret_cast<PyTypeObject*>(created);
    // Messages name such a type without the module, as they name `int`; the
    // short name lies inside the type's own copy of the full name.
    if (!has_module) tp->tp_name = _PyType_Name(tp);
    return tp;
}

bool set_class_attr(PyTypeObject* tp, const char* name, PyObject* value) {
    Ref key = Ref::steal(PyUnicode_InternFromString(name));
    if (!key) return false;
    if (PyDict_SetItem(tp->tp_dict, key.get(), value) < 0) return false;
    // Writing to tp_dict bypasses the type's own attribute setting, so cached lookups must be
    // invalidated here or the old value could still be found.
    PyType_Modified(tp);
    return true;
}

int refuse_attribute_delete() {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
}

int refuse_item_delete() {
    PyErr_SetString(PyExc_NotImplementedError, "can't delete item");
    return -1;
}

}  // namespace bind
