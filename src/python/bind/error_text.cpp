#include "python/bind/error_text.hpp"

#include <utility>

#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"

namespace bind {
namespace {

constexpr const char* kStrFailed = "<exception str() failed>";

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

/// The length of the longest prefix of `text` of at most `n` bytes that
/// ends on a character boundary.
std::size_t boundary_before(const std::string& text, std::size_t n) {
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

/// `text` cut to its head and tail around a marker when it is too long.
void bound(std::string& text) {
    if (text.size() <= kMaxEmbeddedText) return;
    const std::size_t head = boundary_before(text, kMaxEmbeddedText / 2);
    const std::size_t tail_start = boundary_before(text, text.size() - kMaxEmbeddedText / 2);
    std::string cut = text.substr(0, head);
    cut += " [... ";
    cut += std::to_string(tail_start - head);
    cut += " bytes cut ...] ";
    cut.append(text, tail_start);
    text = std::move(cut);
}

}  // namespace

std::string exception_text(PyObject* exc) {
    std::string text;
    if (Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(exc)))) {
        append_utf8_of(text, name.get());
    } else {
        PyErr_Clear();
        text += _PyType_Name(Py_TYPE(exc));
    }
    text += ": ";
    if (Ref str = Ref::steal(PyObject_Str(exc))) {
        append_utf8_of(text, str.get());
    } else {
        Ref failure = Ref::steal(PyErr_GetRaisedException());
        keep_for_entry(failure);  // an interrupt in __str__ still stops the call
        text += kStrFailed;
    }
    bound(text);
    return text;
}

std::string take_error_text() {
    if (!PyErr_Occurred()) return "SystemError: error return without exception set";
    resume_fatal_error_if_any();
    Ref exc = Ref::steal(PyErr_GetRaisedException());
    std::string text = exception_text(exc.get());
    keep_for_entry(exc);
    return text;
}

}  // namespace bind
