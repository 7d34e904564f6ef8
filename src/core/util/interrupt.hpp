// Stopping long work when the user asks (Ctrl-C).
//
// The core knows no signals. The layer that does installs one hook; a loop
// that can run long on input of the user's size counts the work it does
// through an InterruptCheck, which asks the hook about every millisecond of
// it. Work is counted in the costs of work_costs.hpp:
//
//   InterruptCheck check;
//   for (std::size_t first = 0; first < rows; first += block) {
//       if (check.before(block * columns * work::kValue)) return std::unexpected(interrupted_error<SolutionErrc>());
//       ...
//   }
//
// Loops over many small items check per item (`before_item`, the check
// itself once per run of items) or hand their items over in runs
// (`in_runs`); a walk that cannot return early (a callback per term) asks
// per item too and skips the rest once told to stop, since a check that said
// stop says so from then on. An operation whose last step matters asks once
// more at its end (`at_end`).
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
#include "core/util/work_costs.hpp"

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
/// the last ask, asks the hook. True when the caller must stop. The
/// primitive under InterruptCheck, which loops use.
[[nodiscard, gnu::always_inline]] inline bool interrupted(std::size_t work) noexcept {
    // A step of a millisecond or more asks whatever its size: a count of
    // more (a length read from untrusted input) changes nothing.
    const std::size_t units = work < static_cast<std::size_t>(kWorkBetweenAsks) ? work : kWorkBetweenAsks;
    detail::work_before_ask -= static_cast<std::int64_t>(units);
    if (detail::work_before_ask >= 0) [[likely]]
        return false;
    return detail::ask_hook();
}

/// The checks for interrupts of one operation: it counts the operation's
/// work and asks the hook about every millisecond of it. Once told to stop,
/// every later question of the same check says stop too, so that a walk that
/// cannot return early skips the rest, and the operation returns its
/// `interrupted` error after it (stopped()). Each question is true when the
/// caller must stop: it skips the step asked about and changes nothing more.
class InterruptCheck {
public:
    /// Items of before_item between two checks.
    static constexpr std::size_t kItemsPerCheck = 1024;
    /// Items of a run of in_runs.
    static constexpr std::size_t kRunItems = 4096;

    /// A check whose before_item counts `item_work` units per item (a cost
    /// of work_costs.hpp; one that is too high costs next to nothing, as the
    /// hook is asked at most once per kItemsPerCheck items).
    explicit InterruptCheck(std::size_t item_work = 0) noexcept : item_work_(item_work) {}
    InterruptCheck(const InterruptCheck&) = delete;
    InterruptCheck& operator=(const InterruptCheck&) = delete;
    /// Moves with what it counted and whether it said stop (a sink that holds one is moved into its writer).
    InterruptCheck(InterruptCheck&&) noexcept = default;

    /// Before a step of `work` units (a block of rows, a term, a line):
    /// counts it and asks the hook when about a millisecond of work has
    /// passed since the last ask. A thread-local subtraction and two
    /// predictable branches: for steps of a few thousand units or more, or
    /// of fewer where each does more than a few dozen instructions.
    [[nodiscard, gnu::always_inline]] bool before(std::size_t work) noexcept {
        counted_ += work;
        if (stopped_ || interrupted(work)) [[unlikely]]
            return stop();
        return false;
    }

    /// Before one of many like items of a walk (a term, a name, a line of
    /// a list): checks once per kItemsPerCheck items, counting them. A
    /// decrement and a branch per item. A walk that asks per item ends with
    /// at_end, which counts its last items.
    [[nodiscard, gnu::always_inline]] bool before_item() noexcept {
        if (--left_ != 0) [[likely]]
            return false;
        left_ = kItemsPerCheck;
        return before(kItemsPerCheck * item_work_);
    }

    /// Before item `i` of an index loop over like items (a Python object
    /// converted, a name looked up): checks before items 0, 1024, 2048, ...,
    /// counting the run that starts there, and between them says nothing
    /// (for loops that return when told to stop). A test and a branch per
    /// item on the loop's own index, so that the loop's code stays as it was;
    /// no at_end needed.
    [[nodiscard, gnu::always_inline]] bool before_item(std::size_t i) noexcept {
        if (i % kItemsPerCheck != 0) [[likely]]
            return false;
        return before(kItemsPerCheck * item_work_);
    }

    /// Calls f(first, end) for the runs [first, end) of kRunItems items (the
    /// last one shorter) that cover [0, count), in order, each after a check
    /// that counts `item_work` units per item of the run: for plain loops
    /// over many like items. True when told to stop, the runs before done.
    template <class F>
    [[nodiscard]] bool in_runs(std::size_t count, std::size_t item_work, F&& f) {
        for (std::size_t first = 0; first < count; first += kRunItems) {
            const std::size_t end = count - first > kRunItems ? first + kRunItems : count;
            if (before((end - first) * item_work)) return true;
            f(first, end);
        }
        return stopped_;
    }

    /// At the end of an operation: counts the items since before_item last
    /// checked, and checks. After an operation of about a millisecond of
    /// work or more it asks the hook whatever was counted, so that a signal
    /// that came in its last millisecond stops it too, rather than the code
    /// after it; a short one (a text of a few terms) asks only when due.
    [[nodiscard]] bool at_end() noexcept {
        if (stopped_) return true;
        const std::size_t rest = (kItemsPerCheck - left_) * item_work_;
        left_ = kItemsPerCheck;
        counted_ += rest;
        if (counted_ >= static_cast<std::size_t>(kWorkBetweenAsks) ? detail::ask_hook() : interrupted(rest))
            return stop();
        return false;
    }

    /// Whether a question of this check said stop.
    [[nodiscard]] bool stopped() const noexcept { return stopped_; }

private:
    // Everything is inline, so that a check is a few values that the
    // compiler keeps in registers across the calls of a loop.

    /// Told to stop: every later question says so (before_item's too, which
    /// then checks at each item).
    bool stop() noexcept {
        stopped_ = true;
        left_ = 1;
        return true;
    }

    std::size_t item_work_;
    std::size_t left_ = kItemsPerCheck;  ///< items until before_item checks, this one included
    std::size_t counted_ = 0;            ///< the work counted so far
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
