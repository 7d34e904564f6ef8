// The two catches of internal fatal errors.
//
// guarded(body): runs a member's body with panic reports silenced on this
// thread and turns a Panic into InternalPanicError("internal panic: " + text),
// a failed allocation into MemoryError with a text that says what could not
// be had (raise_no_memory).
// An ordinary Python error (nullptr / -1 with the error set) passes unchanged,
// so nested guards add the prefix once.
//
// entry<fn>: the binding layer's catch around every function CPython calls.
// A Panic that reaches it (it happened outside a guard, and was reported on
// standard error when raised) becomes the FatalError exception, a direct
// subclass of BaseException that `except Exception` does not catch. Before
// it calls fn it refuses with RecursionError when the thread's stack is
// nearly used up (recursion.hpp): native code re-entered through Python code
// (a pass that runs its own manager, a filter predicate that filters, a
// number hook that calls back) passes an entry at every level.
//
// An exception that is no Exception (KeyboardInterrupt, SystemExit, ...)
// raised by Python code that native code called is never turned into an
// error value or a text: where native code would do so, it keeps the
// exception for the entry of the current call from Python (keep_for_entry),
// and that entry raises it unchanged in place of the call's own outcome,
// once every lock of the call is released. An entry reached from Python code
// that such a call runs keeps its own. Native code that has no error value
// for a failure of the Python code it called (reading a member of a Python
// pass) ends the call the same way with any exception (propagate_error).
//
// No failure ends the process: the FatalError class is made when the module
// is imported, and where even raising an error fails, the error that the
// attempt left (RecursionError, MemoryError) is what the entry raises.
//
//   PyObject* vtype_name(PyObject* self, void*) {
//       return bind::guarded([&]() -> PyObject* { ... });
//   }
//   PyGetSetDef getset[] = {{"name", bind::entry<vtype_name>, nullptr, doc}, {}};
#pragma once

#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/panic.hpp"
#include "core/util/stack_room.hpp"
#include "python/bind/python.hpp"
#include "python/bind/recursion.hpp"
#include "python/bind/ref.hpp"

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
/// Raises MemoryError for a failed allocation: "cannot allocate {n} bytes
/// for {purpose}" when the core named it (AllocationFailure), a generic
/// text otherwise.
void raise_no_memory(const std::bad_alloc& e) noexcept;
/// The binding layer's fatal-error class (BaseException subclass); borrowed.
/// The module's import makes it; nullptr with the error set when it cannot
/// be made.
PyObject* fatal_error_class();
/// Whether `exc` is a FatalError (false before the class is made).
[[nodiscard]] bool is_fatal_error(PyObject* exc) noexcept;
/// After a call into Python failed: a FatalError coming back is reported and
/// resumed as a Panic; any other error stays set. Call with the error set.
void resume_fatal_error_if_any();

namespace detail {

/// The exception kept for the entry of the current call (owned), or null.
/// Defined once, in the shared library, for every module that calls in.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local PyObject* kept_exception;

/// Raises the kept exception in place of whatever is set, and restores
/// `outer` as the kept exception of the enclosing entry.
[[gnu::cold]] void raise_kept(PyObject* outer) noexcept;

}  // namespace detail

/// Whether `exc` is no Exception (KeyboardInterrupt, SystemExit, ...): such
/// an exception is never turned into an error value, a text or another
/// exception, nor dropped.
[[nodiscard]] inline bool must_propagate(PyObject* exc) noexcept {
    return !PyObject_TypeCheck(exc, reinterpret_cast<PyTypeObject*>(PyExc_Exception));
}

/// When `exc` is no Exception (KeyboardInterrupt, SystemExit, ...): moves it
/// to the entry of the current call, which raises it unchanged, and returns
/// true. An Exception stays in `exc` (false). Only the first one a call
/// keeps is raised.
bool keep_for_entry(Ref& exc) noexcept;

/// Ends the current call with the error in flight, which Python code that
/// the call ran raised: the entry of the current call raises it unchanged
/// once every lock of the call is released (a FatalError coming back is
/// resumed as a fatal error instead). Call with the error set.
[[noreturn]] void propagate_error();

/// Moves the error in flight, whatever its class, to the entry of the
/// current call, which raises it unchanged: what a signal handler raised
/// while native code worked (interrupt.hpp). Only the first one a call
/// keeps is raised.
void keep_error_for_entry() noexcept;

/// Sets the exception kept for the entry as the error in flight as well, for
/// a call that ends because of it (KeyboardInterrupt when none is kept).
void raise_kept_exception() noexcept;

/// Drops the error in flight where a call tries something else instead (a
/// number that is no index is looked at as a text): an exception that is
/// no Exception is kept for the entry, a FatalError is resumed.
void drop_error();

/// Whether the current call keeps an exception for its entry.
[[nodiscard]] inline bool keeps_exception() noexcept { return detail::kept_exception != nullptr; }

/// A fatal error with `text` on the way to an entry that raises a kept
/// exception in its place: reported only when none is kept.
[[noreturn]] void panic_unless_kept(std::string_view text);

template <class F>
auto guarded(F&& body) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    const orvane::SilencePanicReports quiet;
    try {
        return body();
    } catch (const orvane::Panic& p) {
        raise_internal_panic(p.text());
        return error_result<R>();
    } catch (const std::bad_alloc& e) {
        raise_no_memory(e);
        return error_result<R>();
    }
}

template <auto Fn>
struct Entry;

template <class R, class... A, R (*Fn)(A...)>
struct Entry<Fn> {
    static R call(A... args) noexcept {
        // Any call may be one more level of native code re-entered through
        // Python code; a deallocation cannot be refused (CPython's trashcan
        // bounds those that nest).
        if constexpr (!std::is_void_v<R>) {
            if (!orvane::stack_room_left()) [[unlikely]] {
                refuse_recursion(" while calling a Python object");
                return error_result<R>();
            }
        }
        // An enclosing call that keeps an exception (this one runs inside
        // Python code it called) gets it back when this one returns.
        PyObject* const outer = detail::kept_exception;
        if (outer != nullptr) [[unlikely]]
            detail::kept_exception = nullptr;
        if constexpr (std::is_void_v<R>) {
            caught(args...);
            if (detail::kept_exception != nullptr) [[unlikely]] {
                detail::raise_kept(outer);
                PyErr_WriteUnraisable(nullptr);
            } else if (outer != nullptr) [[unlikely]] {
                detail::kept_exception = outer;
            }
        } else {
            R result = caught(args...);
            if (detail::kept_exception != nullptr) [[unlikely]] {
                if constexpr (std::is_convertible_v<R, PyObject*>) Py_XDECREF(static_cast<PyObject*>(result));
                detail::raise_kept(outer);
                return error_result<R>();
            }
            if (outer != nullptr) [[unlikely]]
                detail::kept_exception = outer;
            return result;
        }
    }

private:
    static R caught(A... args) noexcept {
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
