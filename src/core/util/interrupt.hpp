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
#include <cstring>
#include <span>
#include <type_traits>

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

/// Calls f(i) for each i in [0, count), in order, and checks for interrupts
/// before each run of 4096 of them, counting `item_work` units per item.
/// False when told to stop, the runs before done: for plain loops over
/// many like items.
template <class F>
[[nodiscard]] bool interruptible_for(std::size_t count, std::size_t item_work, F&& f) {
    constexpr std::size_t kRun = 4096;
    for (std::size_t first = 0; first < count; first += kRun) {
        const std::size_t end = count - first > kRun ? first + kRun : count;
        if (interrupted((end - first) * item_work)) return false;
        for (std::size_t i = first; i < end; ++i) f(i);
    }
    return true;
}

/// Copies `from` to `to` a megabyte at a time, checking for interrupts before
/// each (an element copied is a unit of work). False when told to stop, a
/// part copied.
template <class T>
[[nodiscard]] bool interruptible_copy(std::span<const T> from, T* to) {
    static_assert(std::is_trivially_copyable_v<T>);
    constexpr std::size_t kRun = (std::size_t{1} << 20) / sizeof(T);
    for (std::size_t first = 0; first < from.size(); first += kRun) {
        const std::size_t n = from.size() - first > kRun ? kRun : from.size() - first;
        if (interrupted(n)) return false;
        std::memcpy(to + first, from.data() + first, n * sizeof(T));
    }
    return true;
}

/// Counts the items of a walk that cannot return early (a callback per term
/// of an expression, a loop that writes a text piece by piece), kItemWork
/// units each, and checks for interrupts once per kBatch of them; keeps the
/// answer. Once told to stop, the walk skips every later item and its caller
/// returns its `interrupted` error.
template <std::size_t kItemWork, std::size_t kBatch = 1024>
class InterruptCount {
public:
    /// Counts one item. False once told to stop: the caller skips this item
    /// and every later one.
    bool next() noexcept {
        if (!stopped_ && ++items_ % kBatch == 0) stopped_ = interrupted(kBatch * kItemWork);
        return !stopped_;
    }
    /// At the end of the walk: counts the items since the last check and
    /// checks. Whether the walk was told to stop, now or before.
    [[nodiscard]] bool stopped_at_end() noexcept {
        if (!stopped_) stopped_ = interrupted(items_ % kBatch * kItemWork);
        items_ = 0;
        return stopped_;
    }
    /// Whether the walk was told to stop.
    [[nodiscard]] bool stopped() const noexcept { return stopped_; }

private:
    std::size_t items_ = 0;
    bool stopped_ = false;
};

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
