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
//   construct, reach and destroy it.
//
//   A class whose value holds Python references takes part in garbage
//   collection: `gc = true` in its spec (Py_TPFLAGS_HAVE_GC) and the slots
//   traverse_slot<T, visit>() and clear_slot<T, clear>(): box_dealloc<T>
//   untracks the object first, traversal visits the class (heap types own a
//   reference to it) and then what visit(value, visitproc, arg) visits,
//   clear(value) drops the references it may.
//   Traversal may run while a member holds a lock: it reads without locking.
//
//   A class getter creates its class object once per process, from the ClassSpec
//   its lambda returns (or the class object it makes), on the first call
//   that succeeds:
//
//   PyTypeObject* environment_class() {
//       return bind::class_once([] { return bind::ClassSpec{...}; });   // nullptr + error on failure
//   }
#pragma once

#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/bind/guard.hpp"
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

/// Memory for a new object of `tp`, its header set. A class whose object is
/// the header and T alone, not collected and with the default allocation,
/// skips the zeroing of PyType_GenericAlloc (T is constructed over it right
/// away); others, Python subclasses with slots of their own among them, go
/// through tp_alloc.
template <class T>
PyObject* box_alloc(PyTypeObject* tp) {
    if (tp->tp_alloc == PyType_GenericAlloc && tp->tp_free == PyObject_Free && !PyType_IS_GC(tp) &&
        tp->tp_basicsize == static_cast<Py_ssize_t>(sizeof(Box<T>)) && tp->tp_itemsize == 0) {
        void* memory = PyObject_Malloc(sizeof(Box<T>));
        if (memory == nullptr) return PyErr_NoMemory();
        return PyObject_Init(static_cast<PyObject*>(memory), tp);
    }
    return tp->tp_alloc(tp, 0);
}

/// A new object of `tp` holding T(args...); nullptr with the error set on failure.
template <class T, class... A>
PyObject* box_new(PyTypeObject* tp, A&&... args) {
    PyObject* o = box_alloc<T>(tp);
    if (o == nullptr) return nullptr;
    try {
        new (&reinterpret_cast<Box<T>*>(o)->value) T(std::forward<A>(args)...);
    } catch (...) {
        if (PyType_IS_GC(tp)) PyObject_GC_UnTrack(o);
        tp->tp_free(o);
        Py_DECREF(tp);
        throw;
    }
    return o;
}

/// Destroys the value and frees the object: the body of a deallocation.
template <class T>
void box_destroy(PyObject* o) {
    PyTypeObject* tp = Py_TYPE(o);
    unbox<T>(o).~T();
    tp->tp_free(o);
    Py_DECREF(tp);
}

/// Whether the deallocation of `o` by `dealloc` runs in CPython's trashcan:
/// a collected object whose class deallocates with `dealloc` itself (a
/// subclass's deallocation calls ours only after tearing down its part).
inline bool in_trashcan(PyObject* o, destructor dealloc) {
    return PyType_IS_GC(Py_TYPE(o)) && _PyTrash_cond(o, dealloc);
}

// A collected object is freed inside CPython's trashcan: a chain of objects
// each holding the next (pipelines nested ten thousand deep, a cache held in
// a cache) is freed in steps of bounded stack depth, not by one recursion.
template <class T>
void box_dealloc(PyObject* o) {
    if (PyType_IS_GC(Py_TYPE(o))) PyObject_GC_UnTrack(o);
    Py_TRASHCAN_BEGIN_CONDITION(o, in_trashcan(o, entry<box_dealloc<T>>))
    box_destroy<T>(o);
    Py_TRASHCAN_END
}

/// The traversal of a collected class: its class object, then Visit(value, visit, arg).
template <class T, int (*Visit)(const T&, visitproc, void*) noexcept>
int box_traverse(PyObject* o, visitproc visit, void* arg) noexcept {
    Py_VISIT(Py_TYPE(o));
    return Visit(unbox<T>(o), visit, arg);
}

/// The clear of a collected class: Clear(value) drops the references it can.
template <class T, void (*Clear)(T&) noexcept>
int box_clear(PyObject* o) noexcept {
    Clear(unbox<T>(o));
    return 0;
}

struct ClassSpec {
    const char* name;
    const char* doc = nullptr;
    int basicsize = 0;
    bool subclassable = false;
    bool constructible = true;
    unsigned extra_flags = 0;
    /// Takes part in garbage collection (the slots must include gc_slots()).
    bool gc = false;
    std::vector<PyType_Slot> slots;
};

/// The tp_traverse and tp_clear slots of a collected class whose value is a T.
template <class T, int (*Visit)(const T&, visitproc, void*) noexcept>
PyType_Slot traverse_slot() {
    return {Py_tp_traverse, reinterpret_cast<void*>(&box_traverse<T, Visit>)};
}
template <class T, void (*Clear)(T&) noexcept>
PyType_Slot clear_slot() {
    return {Py_tp_clear, reinterpret_cast<void*>(&box_clear<T, Clear>)};
}

/// Creates the class; on failure raises RuntimeError "An error occurred while
/// initializing class X" (cause: the underlying error) and returns nullptr.
PyTypeObject* create_class(const ClassSpec& spec);

/// The class object of the getter that calls it with `make`: made by
/// create_class(make()) (or taken from make() when that returns the class
/// object) on the first call, and again after a failure; kept for the
/// process. Each lambda is its own closure type, so each getter its own cell.
template <class Make>
PyTypeObject* class_once(Make make) {
    static PyTypeObject* cls = nullptr;
    if (cls == nullptr) {
        if constexpr (std::is_same_v<std::invoke_result_t<Make>, ClassSpec>)
            cls = create_class(make());
        else
            cls = make();
    }
    return cls;
}

/// tp_iter of an iterator class: the iterator itself.
inline PyObject* iter_self(PyObject* self) noexcept { return Py_NewRef(self); }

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
