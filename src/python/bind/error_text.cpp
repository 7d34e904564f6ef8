/*
 * Renders a Python exception as a native string, leaving no Python error set. take_error_text
 * fetches the error in flight, lets exception_text format it, and only then offers the exception
 * to keep_for_entry, which may empty the Ref.
 */
#include "python/bind/error_text.hpp"

#include <utility>

#include "core/util/bounded_text.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"

namespace bind {
namespace {

constexpr const char* kStrFailed = "<exception str() failed>";

// Copies the UTF-8 bytes, since the buffer belongs to `text`. A string with a lone surrogate has
// no UTF-8 form, so the marker is appended instead.
void append_utf8_of(std::string& out, PyObject* text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (data == nullptr) {
        PyErr_Clear();
        out += kStrFailed;
        return;
    }
    out.append(data, static_cast<std::size_t>(size));
}

}  // namespace

std::string exception_text(PyObject* exc) {
    std::string type_name;
    if (Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(exc)))) {
        append_utf8_of(type_name, name.get());
    } else {
        PyErr_Clear();
        type_name += _PyType_Name(Py_TYPE(exc));
    }
    type_name += ": ";
    // The message may hold the text of a nested error, cut already.
    std::string text;
    if (Ref str = Ref::steal(PyObject_Str(exc))) {
        append_utf8_of(text, str.get());
    } else {
        Ref failure = Ref::steal(PyErr_GetRaisedException());
        keep_for_entry(failure);  // an interrupt in __str__ still stops the call
        text += kStrFailed;
    }
    orvane::prepend_bounded(text, type_name);
    return text;
}

std::string take_error_text() {
    if (!PyErr_Occurred()) return "SystemError: error return without exception set";
    // Runs while the error is still set, because it inspects the error indicator; a FatalError
    // does not get past this line.
    resume_fatal_error_if_any();
    Ref exc = Ref::steal(PyErr_GetRaisedException());
    std::string text = exception_text(exc.get());
    keep_for_entry(exc);
    return text;
}

}  // namespace bind
