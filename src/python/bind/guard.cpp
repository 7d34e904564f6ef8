/*
 * Carries failures between C++ unwinding and Python's error indicator, in both directions. C++
 * exceptions become Python errors at the boundary, while a FatalError returning from Python code
 * becomes a panic again. An exception that must not be absorbed waits in a thread-local slot until
 * the entry of the call raises it.
 */
#include "python/bind/guard.hpp"

#include <exception>
#include <string>
#include <utility>

#include "python/bind/raise.hpp"
#include "python/bind/ref.hpp"

namespace bind {
namespace {

constexpr const char* kPanicWithoutText = "an internal fatal error occurred that carried no message";
constexpr const char* kEscapedWithoutText = "an internal fatal error reached the Python boundary without a message";
constexpr const char* kForeignException = "a C++ exception reached the Python boundary: ";
constexpr const char* kUnknownException = "a C++ exception of an unknown type reached the Python boundary";
constexpr const char* kNoMemory = "not enough memory to complete the operation";

// Owned once made. A failed creation leaves it null, so the next request tries again.
PyObject* fatal_error = nullptr;

/// Raises FatalError with `text`. When the class cannot be made or the
/// exception cannot be raised (no memory, no stack left), the error of that
/// attempt is set instead.
void raise_fatal_error(std::string_view text) noexcept {
    // A null class means its creation failed and has already set an error.
    if (PyObject* cls = fatal_error_class()) raise(cls, text);
}

}  // namespace

PyObject* fatal_error_class() {
    if (fatal_error == nullptr)
        fatal_error = PyErr_NewExceptionWithDoc(
            "orvane._core.FatalError",
            "An internal fatal error outside any guarded call. Derives from BaseException.",
            PyExc_BaseException, nullptr);
    return fatal_error;
}

bool is_fatal_error(PyObject* exc) noexcept {
    return fatal_error != nullptr && PyObject_TypeCheck(exc, reinterpret_cast<PyTypeObject*>(fatal_error));
}

void raise_internal_panic(std::string_view text) {
    std::string message = "internal panic: ";
    message.append(text.empty() ? std::string_view(kPanicWithoutText) : text);
    PyObject* cls = internal_panic_class();
    if (cls != nullptr) raise(cls, message);
}

void raise_no_memory(const std::bad_alloc& e) noexcept {
    // The size and purpose are known only when the core threw its own subclass; a plain bad_alloc
    // gets the generic text.
    const auto* named = dynamic_cast<const orvane::AllocationFailure*>(&e);
    if (named == nullptr)
        PyErr_SetString(PyExc_MemoryError, kNoMemory);
    else if (named->purpose() == nullptr)
        PyErr_Format(PyExc_MemoryError, "cannot allocate %zu bytes", named->bytes());
    else
        PyErr_Format(PyExc_MemoryError, "cannot allocate %zu bytes for %s", named->bytes(), named->purpose());
}

void raise_escaped_exception() noexcept {
    try {
        // Rethrows to recover the type, so a caller outside a catch block would end the process.
        // The bad_alloc handler must precede the std::exception one, its base class.
        throw;
    } catch (const orvane::Panic& p) {
        const std::string& text = p.text();
        raise_fatal_error(text.empty() ? std::string_view(kEscapedWithoutText) : text);
    } catch (const std::bad_alloc& e) {
        raise_no_memory(e);
    } catch (const std::exception& e) {
        if (PyObject* cls = fatal_error_class()) PyErr_Format(cls, "%s%s", kForeignException, e.what());
    } catch (...) {
        raise_fatal_error(kUnknownException);
    }
}

namespace detail {

constinit thread_local PyObject* kept_exception = nullptr;

// Needs a non-null kept exception, whose ownership passes to Python's error indicator. The call's
// own error is discarded.
void raise_kept(PyObject* outer) noexcept {
    PyObject* kept = std::exchange(kept_exception, outer);
    PyErr_Clear();
    PyErr_SetRaisedException(kept);
}

}  // namespace detail

bool keep_for_entry(Ref& exc) noexcept {
    if (!exc || !must_propagate(exc.get())) return false;
    if (is_fatal_error(exc.get())) return false;  // resumed as a fatal error instead
    // The slot takes over the reference. If it is occupied, the newer exception is released, and
    // `exc` ends up empty either way.
    if (detail::kept_exception == nullptr) detail::kept_exception = exc.release();
    else exc = Ref();
    return true;
}

void propagate_error() {
    resume_fatal_error_if_any();
    if (PyErr_Occurred() == nullptr) orvane::panic("a call into Python code failed without setting an exception");
    // Must come before the unwinding: the entry finds the exception in the slot and raises it in
    // place of the panic's text.
    keep_error_for_entry();
    orvane::resume_panic("an exception of Python code ends the call");
}

void keep_error_for_entry() noexcept {
    PyObject* exc = PyErr_GetRaisedException();
    if (detail::kept_exception == nullptr) detail::kept_exception = exc;
    else Py_XDECREF(exc);
}

void raise_kept_exception() noexcept {
    // PyErr_SetRaisedException consumes a reference, and the slot must retain its own for the
    // entry.
    if (detail::kept_exception != nullptr) PyErr_SetRaisedException(Py_NewRef(detail::kept_exception));
    else PyErr_SetNone(PyExc_KeyboardInterrupt);
}

void drop_error() {
    // A FatalError would otherwise be fetched below and released, as keep_for_entry declines it.
    resume_fatal_error_if_any();
    Ref exc = Ref::steal(PyErr_GetRaisedException());
    keep_for_entry(exc);
}

void panic_unless_kept(std::string_view text) {
    if (keeps_exception()) orvane::resume_panic(std::string(text));
    orvane::panic(text);
}

void resume_fatal_error_if_any() {
    if (fatal_error == nullptr || !PyErr_ExceptionMatches(fatal_error)) return;
    Ref exc = Ref::steal(PyErr_GetRaisedException());
    std::string text;
    if (Ref str = Ref::steal(PyObject_Str(exc.get()))) {
        if (const char* utf8 = PyUnicode_AsUTF8(str.get())) text = utf8;
    }
    // Converting the message may itself have failed; that error is dropped and the text stays
    // empty.
    PyErr_Clear();
    PySys_WriteStderr("orvane: resuming an internal fatal error that returned through Python code\n");
    PyErr_DisplayException(exc.get());
    orvane::resume_panic(std::move(text));
}

}  // namespace bind
