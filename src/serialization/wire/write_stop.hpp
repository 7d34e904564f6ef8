// Writing that stops when the user asks (core/util/interrupt.hpp).
//
// A message writer walks its message to the end and has no way to return
// early. A sink made with OnInterrupt::stop counts the bytes it takes, asks
// about every few hundred kilobytes of them and, when told to stop, throws
// WritingInterrupted out of the writer. Whoever made the sink catches it and
// returns its `interrupted` error; the bytes written so far are dropped.
#pragma once

#include <cstddef>

#include "core/util/interrupt.hpp"

namespace orvane::ser::wire {

/// What a sink does when the user asks the work to stop.
enum class OnInterrupt : bool { write_on, stop };

/// Thrown by a sink made with OnInterrupt::stop; carries nothing.
struct WritingInterrupted {};

/// Bytes a stopping sink takes between two asks, at most.
inline constexpr std::size_t kBytesBetweenStopChecks = std::size_t{1} << 18;

/// Counts `bytes` written and throws WritingInterrupted when told to stop.
inline void stop_writing_if_interrupted(std::size_t bytes) {
    if (interrupted(bytes)) [[unlikely]]
        throw WritingInterrupted{};
}

}  // namespace orvane::ser::wire
