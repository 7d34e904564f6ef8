// Writing that stops when the user asks (core/util/interrupt.hpp).
//
// A message writer walks its message from the first field to the last. A
// sink made with OnInterrupt::stop counts the bytes it takes and asks about
// every few hundred kilobytes of them. Told to stop, it notes it and takes
// nothing more: each later write costs a test, the walks that can see it
// (FieldWriter::stopped) return early, and whoever made the sink returns
// its `interrupted` error and drops what was written. Nothing is thrown, so
// a lock held around the writing never sees an exception pass.
#pragma once

#include <cstddef>

#include "core/util/interrupt.hpp"

namespace orvane::ser::wire {

/// What a sink does when the user asks the work to stop.
enum class OnInterrupt : bool { write_on, stop };

/// Bytes a stopping sink takes between two asks, at most.
inline constexpr std::size_t kBytesBetweenStopChecks = std::size_t{1} << 18;

/// Whether a sink asks to stop, and whether it was told to.
class WriteStop {
public:
    explicit WriteStop(OnInterrupt on_interrupt) noexcept : asks_(on_interrupt == OnInterrupt::stop) {}

    /// Whether the sink asks at all.
    [[nodiscard]] bool asks() const noexcept { return asks_; }
    /// Counts `bytes` written since the last ask and asks (when the sink
    /// does): whether it is stopped, now or before.
    bool ask(std::size_t bytes) noexcept { return asks_ && check_.before(work::kElement * bytes); }
    /// Whether the sink was told to stop; it takes nothing more then.
    [[nodiscard]] bool stopped() const noexcept { return check_.stopped(); }

private:
    bool asks_;
    InterruptCheck check_;
};

}  // namespace orvane::ser::wire
