// Objects bound to the thread that created them.
//
//   struct ManagerObject { bind::ThreadBound owner; ... };
//   PyObject* manager_str(PyObject* self) {
//       bind::unbox<ManagerObject>(self).owner.check(self);  // outside the guard
//       return bind::guarded([&] { ... });
//   }
//   bind::slot<bind::thread_bound_dealloc<ManagerObject, &ManagerObject::owner>>(Py_tp_dealloc)
//
// Use from another thread is an internal fatal error naming the class; made
// outside the guard, it reaches Python as the binding layer's FatalError (a
// BaseException). An object whose last reference goes away on another
// thread is not destroyed: its contents stay allocated for the rest of the
// process, and a RuntimeError saying so goes to sys.unraisablehook.
#pragma once

#include "python/bind/klass.hpp"
#include "python/bind/python.hpp"

namespace bind {

class ThreadBound {
public:
    /// Bound to the calling thread.
    ThreadBound() noexcept;

    [[nodiscard]] bool on_owner_thread() const noexcept;
    /// Fatal error "{class} is unsendable, but sent to another thread"
    /// unless called on the creating thread.
    void check(PyObject* self) const;

private:
    unsigned long owner_;
};

/// Reports through sys.unraisablehook that `self` is dropped on another
/// thread and its contents are kept; any pending error is kept as it was.
void report_dropped_on_other_thread(PyObject* self) noexcept;

/// tp_dealloc of a Box<T> class whose T holds a ThreadBound: as box_dealloc
/// on the creating thread (inside the trashcan); elsewhere the value is left
/// undestroyed (reported) and only the object's memory is freed.
template <class T, ThreadBound T::*Owner>
void thread_bound_dealloc(PyObject* o) {
    PyTypeObject* tp = Py_TYPE(o);
    if (PyType_IS_GC(tp)) PyObject_GC_UnTrack(o);
    Py_TRASHCAN_BEGIN_CONDITION(o, in_trashcan(o, (entry<thread_bound_dealloc<T, Owner>>)))
    if ((unbox<T>(o).*Owner).on_owner_thread()) {
        box_destroy<T>(o);
    } else {
        report_dropped_on_other_thread(o);
        tp->tp_free(o);
        Py_DECREF(tp);
    }
    Py_TRASHCAN_END
}

}  // namespace bind
