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
    slots.push_back({0, nullptr});

    PyType_Spec type_spec{};
    type_spec.name = spec.name;
    type_spec.basicsize = spec.basicsize;
    type_spec.itemsize = 0;
    type_spec.flags = Py_TPFLAGS_DEFAULT | (spec.subclassable ? Py_TPFLAGS_BASETYPE : 0u) |
                      (spec.gc ? Py_TPFLAGS_HAVE_GC : 0u) | spec.extra_flags;
    type_spec.slots = slots.data();

    PyObject* created = PyType_FromSpec(&type_spec);
    if (created == nullptr) {
        Ref cause = Ref::steal(PyErr_GetRaisedException());
        const char* dot = std::strrchr(spec.name, '.');
        PyErr_Format(PyExc_RuntimeError, "An error occurred while initializing class %s",
                     dot != nullptr ? dot + 1 : spec.name);
        Ref error = Ref::steal(PyErr_GetRaisedException());
        PyException_SetCause(error.get(), cause.release());
        PyErr_SetRaisedException(error.release());
        return nullptr;
    }
    return reinterpret_cast<PyTypeObject*>(created);
}

bool set_class_attr(PyTypeObject* tp, const char* name, PyObject* value) {
    Ref key = Ref::steal(PyUnicode_InternFromString(name));
    if (!key) return false;
    if (PyDict_SetItem(tp->tp_dict, key.get(), value) < 0) return false;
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
