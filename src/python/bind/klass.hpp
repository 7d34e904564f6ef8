// One way to create a Python class, and C++ values inside Python objects.
//
//   struct ClassSpec: qualified name ("orvane._core.Vtype"; a name without a
//   module part reports "builtins"), docstring (a class doc may start with
//   "Name(sig)\n--\n\n" to carry a text signature), object size, flags:
//     subclassable  -> Py_TPFLAGS_BASETYPE
//     constructible -> false installs tp_new raising "No constructor defined for X"
//   and the slot table (methods, getsets, number and comparison slots...).
//
//   Box<T> lays a C++ value after the object header; box_new/unbox/box_dealloc
//   construct, reach and destroy it (box_gc_dealloc for classes that take part
//   in garbage collection: Py_TPFLAGS_HAVE_GC with traverse and clear slots). A class getter creates its class object
//   once per process:
//
//   PyTypeObject* environment_class() {
//       static PyTypeObject* cls = nullptr;
//       if (cls == nullptr) cls = bind::create_class({...});   // nullptr + error on failure
//       return cls;
//   }
#pragma once

#include <initializer_list>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "python/bind/python.hpp"

namespace bind {

template <class T>
struct Box {
    PyObject_HEAD
    T value;
};

template <class T>
T& unbox(PyObject* o) noexcept {
    return reinterpret_cast<Box<T>*>(o)->value;
}

/// A new object of `tp` holding T(args...); nullptr with the error set on failure.
template <class T, class... A>
PyObject* box_new(PyTypeObject* tp, A&&... args) {
    PyObject* o = tp->tp_alloc(tp, 0);
    if (o == nullptr) return nullptr;
    try {
        new (&reinterpret_cast<Box<T>*>(o)->value) T(std::forward<A>(args)...);
    } catch (...) {
        tp->tp_free(o);
        Py_DECREF(tp);
        throw;
    }
    return o;
}

template <class T>
void box_dealloc(PyObject* o) {
    PyTypeObject* tp = Py_TYPE(o);
    unbox<T>(o).~T();
    tp->tp_free(o);
    Py_DECREF(tp);
}

/// tp_dealloc of classes with Py_TPFLAGS_HAVE_GC: untracks before destroying.
template <class T>
void box_gc_dealloc(PyObject* o) {
    PyObject_GC_UnTrack(o);
    box_dealloc<T>(o);
}

struct ClassSpec {
    const char* name;
    const char* doc = nullptr;
    int basicsize = 0;
    bool subclassable = false;
    bool constructible = true;
    unsigned extra_flags = 0;
    std::vector<PyType_Slot> slots;
};

/// Creates the class; on failure raises RuntimeError "An error occurred while
/// initializing class X" (cause: the underlying error) and returns nullptr.
PyTypeObject* create_class(const ClassSpec& spec);

/// tp_new of classes without a constructor.
PyObject* no_constructor(PyTypeObject* tp, PyObject* args, PyObject* kwargs) noexcept;

/// Adds `value` to the class dictionary under `name` (class attributes).
bool set_class_attr(PyTypeObject* tp, const char* name, PyObject* value);

/// Raises AttributeError "can't delete attribute"; returns -1 (a setter's failure).
int refuse_attribute_delete();
/// Raises NotImplementedError "can't delete item"; returns -1.
int refuse_item_delete();

/// True when `o` is an instance of `tp` (or of a subclass).
inline bool is_instance(PyObject* o, PyTypeObject* tp) noexcept {
    return Py_IS_TYPE(o, tp) || PyType_IsSubtype(Py_TYPE(o), tp);
}

/// The T inside `o` when `o` is an instance of the class `Class()` returns
/// (or of a subclass), else nullptr; leaves no error set.
template <class T, PyTypeObject* (*Class)()>
T* value_if_instance(PyObject* o) {
    PyTypeObject* cls = Class();
    if (cls == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    return is_instance(o, cls) ? &unbox<T>(o) : nullptr;
}

/// A new object of the class `Class()` returns, holding T(args...); nullptr
/// with the error set on failure.
template <class T, PyTypeObject* (*Class)(), class... A>
PyObject* new_instance(A&&... args) {
    PyTypeObject* cls = Class();
    if (cls == nullptr) return nullptr;
    return box_new<T>(cls, std::forward<A>(args)...);
}

}  // namespace bind
