// Stopping long work when the user asks (Ctrl-C).
//
// The core knows no signals. The layer that does installs one hook; loops
// that can run long on input of the user's size count the work they do and
// ask the hook about every millisecond of it:
//
//   for (std::size_t first = 0; first < rows; first += block) {
//       if (interrupted(block * terms)) return std::unexpected(interrupted_error<SolutionErrc>());
//       ...
//   }
//
// A yes is an expected failure like any other: the loop returns its
// subsystem's `interrupted` error (every error enum of a layer that asks has
// that kind) and its caller passes it on, so no lock is poisoned and every
// target stays as it was. What the user's signal handler raised waits in the
// asking layer, which raises it in place of the call's outcome; the error's
// text is never shown.
//
// The question between two asks costs a thread-local subtraction and a
// predictable branch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/error.hpp"
#include "core/util/scoped_flag.hpp"

namespace orvane {

/// Asks whether the work in progress must stop. Called with the caller's
/// interpreter state in place (the core runs only under the interpreter
/// lock), never concurrently with itself on one thread.
using InterruptHook = bool (*)() noexcept;

/// Installs `hook` (nullptr: never stop) and returns the one it replaces.
InterruptHook set_interrupt_hook(InterruptHook hook) noexcept;

/// Units of work between two asks: simple steps (a multiplication and an
/// addition, a byte scanned, an element copied), about a millisecond of them.
inline constexpr std::int64_t kWorkBetweenAsks = std::int64_t{1} << 20;

/// The text of every `interrupted` error.
inline constexpr const char* kInterruptedText = "interrupted";

namespace detail {

/// Work left before the next ask. Defined once, in the shared library.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local std::int64_t work_before_ask;
/// Whether asks are deferred on this thread (DeferInterrupts).
[[gnu::tls_model("initial-exec")]] extern constinit thread_local bool interrupts_deferred;

/// Starts a new count and asks the hook.
[[gnu::cold, gnu::noinline]] bool ask_hook() noexcept;

}  // namespace detail

/// Counts `work` units; when about a millisecond of them has passed since
/// the last ask, asks the hook. True when the caller must stop: it returns
/// its `interrupted` error and changes nothing more. Cheap enough for a loop
/// that does a few thousand steps between calls; call it per row block, per
/// line or per term, never per element of a tight inner loop.
[[nodiscard, gnu::always_inline]] inline bool interrupted(std::size_t work) noexcept {
    detail::work_before_ask -= static_cast<std::int64_t>(work);
    if (detail::work_before_ask >= 0) [[likely]]
        return false;
    return detail::ask_hook();
}

/// Asks the hook whatever work was counted, and starts a new count: for the
/// end of an operation that counts its work, so that a signal that came in
/// its last millisecond stops it too, rather than the code after it.
[[nodiscard]] inline bool interrupted_at_end() noexcept { return detail::ask_hook(); }

/// Makes the next `interrupted` ask the hook whatever work it counts.
void ask_at_next_check() noexcept;

/// While alive, `interrupted` never asks on this thread: for work that has
/// no way to stop halfway and runs the products or substitutions that ask.
/// The question comes at the next check after it ends. Nests.
class DeferInterrupts : ScopedFlag {
public:
    DeferInterrupts() noexcept : ScopedFlag(detail::interrupts_deferred) {}
};

/// The `interrupted` error of a subsystem whose error enum `Kind` has that kind.
template <class Kind>
[[nodiscard, gnu::cold]] Error<Kind> interrupted_error() {
    return Error<Kind>{Kind::interrupted, kInterruptedText};
}

}  // namespace orvane
