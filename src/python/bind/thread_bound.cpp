/*
 * Compares the thread identifier stored at construction with that of the current caller. A
 * mismatch in check panics with the class name, whereas a dealloc has no way to fail and can only
 * report.
 */
#include "python/bind/thread_bound.hpp"

#include <string>

#include "core/panic.hpp"
#include "python/bind/ref.hpp"

namespace bind {

ThreadBound::ThreadBound() noexcept : owner_(PyThread_get_thread_ident()) {}

bool ThreadBound::on_owner_thread() const noexcept { return PyThread_get_thread_ident() == owner_; }

void ThreadBound::check(PyObject* self) const {
    if (on_owner_thread()) [[likely]] return;
    std::string text = Py_TYPE(self)->tp_name;
    text += " is unsendable, but sent to another thread";
    orvane::panic(text);
}

void report_dropped_on_other_thread(PyObject* self) noexcept {
    // A dealloc can run while an exception is propagating, and PyErr_Format would replace it.
    Ref pending = Ref::steal(PyErr_GetRaisedException());
    PyErr_Format(PyExc_RuntimeError, "%s is unsendable, but is being dropped on another thread; its contents are kept",
                 Py_TYPE(self)->tp_name);
    // The object itself is being freed: the hook must not receive it.
    PyErr_WriteUnraisable(nullptr);
    // This call takes over the reference, hence release().
    PyErr_SetRaisedException(pending.release());
}

}  // namespace bind
