// The two catches of internal fatal errors.
//
// guarded(body): runs a member's body with panic reports silenced on this
// thread and turns a Panic into InternalPanicError("internal panic: " + text).
// An ordinary Python error (nullptr / -1 with the error set) passes unchanged,
// so nested guards add the prefix once.
//
// entry<fn>: the binding layer's catch around every function CPython calls.
// A Panic that reaches it (it happened outside a guard, and was reported on
// standard error when raised) becomes the FatalError exception, a direct
// subclass of BaseException that `except Exception` does not catch.
//
//   PyObject* vtype_name(PyObject* self, void*) {
//       return bind::guarded([&]() -> PyObject* { ... });
//   }
//   PyGetSetDef getset[] = {{"name", bind::entry<vtype_name>, nullptr, doc}, {}};
#pragma once

#include <expected>
#include <new>
#include <string_view>
#include <type_traits>

#include "core/panic.hpp"
#include "python/bind/python.hpp"

namespace bind {

/// The value an entry returns with the Python error set.
template <class R>
constexpr R error_result() noexcept {
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(-1);
}

/// Raises InternalPanicError "internal panic: " + text (fallback for empty text).
void raise_internal_panic(std::string_view text);
/// Translates the exception in flight (call from a catch block) into a Python error.
void raise_escaped_exception() noexcept;
/// The binding layer's fatal-error class (BaseException subclass); borrowed.
PyObject* fatal_error_class();
/// After a call into Python failed: a FatalError coming back is reported and
/// resumed as a Panic; any other error stays set. Call with the error set.
void resume_fatal_error_if_any();

/// The value of `r`, or its deferred fatal error raised now: call it inside a
/// guard once the locks that were held when the error was found are released.
template <class T>
T value_or_panic(std::expected<T, orvane::DeferredPanic> r) {
    if (!r) orvane::panic(r.error().text);
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

template <class F>
auto guarded(F&& body) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    const orvane::SilencePanicReports quiet;
    try {
        return body();
    } catch (const orvane::Panic& p) {
        raise_internal_panic(p.text());
        return error_result<R>();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return error_result<R>();
    }
}

template <auto Fn>
struct Entry;

template <class R, class... A, R (*Fn)(A...)>
struct Entry<Fn> {
    static R call(A... args) noexcept {
        try {
            return Fn(args...);
        } catch (...) {
            raise_escaped_exception();
            if constexpr (std::is_void_v<R>)
                PyErr_WriteUnraisable(nullptr);
            else
                return error_result<R>();
        }
    }
};

/// The noexcept function CPython calls for `Fn`.
template <auto Fn>
inline constexpr auto entry = &Entry<Fn>::call;

}  // namespace bind
