/*
 * Sets Python errors from C++ text, chains causes, and keeps the registered getter for the
 * internal panic class.
 */
#include "python/bind/raise.hpp"

#include "python/bind/ref.hpp"

namespace bind {
namespace {

PanicClassGetter panic_class_getter = nullptr;

}  // namespace

std::nullptr_t raise(PyObject* cls, std::string_view message) {
    // The length is passed along, so the view needs no terminator. If the text cannot be made,
    // that failure stays as the error.
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (!text) return nullptr;
    PyErr_SetObject(cls, text.get());
    return nullptr;
}

void set_cause(PyObject* cause) {
    if (cause == nullptr) return;
    Ref error = Ref::steal(PyErr_GetRaisedException());
    if (!error) return;
    // PyException_SetCause takes over a reference, so the caller's borrowed one is duplicated.
    PyException_SetCause(error.get(), Py_NewRef(cause));
    PyErr_SetRaisedException(error.release());
}

void set_internal_panic_class(PanicClassGetter getter) noexcept { panic_class_getter = getter; }

PyObject* internal_panic_class() {
    // Until a getter is registered, panics are plain RuntimeErrors.
    return panic_class_getter != nullptr ? panic_class_getter() : PyExc_RuntimeError;
}

}  // namespace bind
