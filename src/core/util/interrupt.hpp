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
/// `interrupted(work)`, called rather than inlined.
[[gnu::noinline]] bool interrupted_out_of_line(std::size_t work) noexcept;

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
    /// and every later one. A decrement and a branch but once per batch.
    bool next() noexcept {
        if (--left_ != 0) [[likely]]
            return true;
        return next_batch();
    }
    /// At the end of the walk: counts the items since the last check and
    /// checks. Whether the walk was told to stop, now or before.
    [[nodiscard]] bool stopped_at_end() noexcept {
        if (!stopped_) stopped_ = interrupted((kBatch - left_) * kItemWork);
        if (!stopped_) left_ = kBatch;
        return stopped_;
    }
    /// Whether the walk was told to stop.
    [[nodiscard]] bool stopped() const noexcept { return stopped_; }

private:
    /// The batch is full: checks, and starts the next one. Once stopped,
    /// every item comes here (left_ stays 1) and is refused.
    [[gnu::noinline]] bool next_batch() noexcept {
        if (!stopped_) stopped_ = interrupted(kBatch * kItemWork);
        left_ = stopped_ ? 1 : kBatch;
        return !stopped_;
    }

    std::size_t left_ = kBatch;  ///< items until the next check, this one included
    bool stopped_ = false;
};

/// Items of a run that interrupted_before checks for at once.
inline constexpr std::size_t kItemsPerRun = 1024;

/// Whether a loop over many like items must stop before item `i`: checks for
/// interrupts before items 0, 1024, 2048, ..., counting the run's work,
/// `item_work` units per item. For index loops whose items cost a few dozen
/// steps (a name looked up, a Python object converted): a test and a branch
/// per item, the check itself out of line, so that the loop's own code stays
/// as it was.
[[nodiscard, gnu::always_inline]] inline bool interrupted_before(std::size_t i, std::size_t item_work) noexcept {
    return i % kItemsPerRun == 0 && detail::interrupted_out_of_line(kItemsPerRun * item_work);
}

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
