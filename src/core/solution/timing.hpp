// The timing of one run and the stopwatch that takes it.
//
// A Timing holds two readings of the real-time clock and an optional QPU time
// that the caller reports. The wall clock can be set back, so nothing ties
// `end` to `start`; only the duration refuses an end before the start. A
// Timing is a plain value: every holder (a solution, a Python object, a log
// entry) has its own copy.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>

#include "core/solution/solution_error.hpp"

namespace orvane {

/// One reading of the real-time clock.
struct WallTime {
    std::int64_t seconds = 0;       ///< whole seconds since 1970-01-01T00:00:00 UTC
    std::uint32_t nanoseconds = 0;  ///< 0 to 999,999,999

    /// Seconds first, then nanoseconds.
    friend constexpr auto operator<=>(const WallTime&, const WallTime&) = default;
};

/// A non-negative span of time.
struct Duration {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  ///< below 1,000,000,000

    friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

/// A time since the epoch or a duration as Python's timedelta takes it.
struct TimedeltaParts {
    std::int32_t days = 0;
    std::int32_t seconds = 0;       ///< the whole seconds beyond the days
    std::int32_t microseconds = 0;  ///< the nanoseconds / 1000, truncated

    friend constexpr bool operator==(const TimedeltaParts&, const TimedeltaParts&) = default;
};

/// `t` as days, seconds and microseconds since the epoch (integer divisions:
/// the part below a microsecond is dropped). Days beyond a signed 32-bit
/// integer: time_out_of_range. O(1).
[[nodiscard]] std::expected<TimedeltaParts, SolutionError> timedelta_parts(WallTime t);
/// The same for a duration. O(1).
[[nodiscard]] std::expected<TimedeltaParts, SolutionError> timedelta_parts(Duration d);

/// Reads the real-time (wall) clock. O(1).
[[nodiscard]] WallTime wall_clock_now();

struct Timing {
    WallTime start;
    WallTime end;
    std::optional<double> qpu;  ///< the QPU time; never set below zero through set_qpu/add_qpu

    /// end - start, borrowing a second when the end's nanoseconds are the
    /// smaller; an end before the start: timing_not_computable. O(1).
    [[nodiscard]] std::expected<Duration, SolutionError> total() const;
    /// total() as seconds plus nanoseconds / 1e9 (keeps the nanoseconds). O(1).
    [[nodiscard]] std::expected<double, SolutionError> total_seconds() const;

    /// Stores `value` (absent clears). A value below zero (NaN and -0.0 are
    /// not): negative_qpu, and `qpu` stays. O(1).
    std::expected<void, SolutionError> set_qpu(std::optional<double> value);
    /// qpu = value + qpu (0.0 for an absent one); refuses a negative value as set_qpu does. O(1).
    std::expected<void, SolutionError> add_qpu(double value);

    /// Equal starts, equal ends, and both qpu absent or both present and equal
    /// as floats (NaN never equal, 0.0 equals -0.0). O(1).
    [[nodiscard]] static bool eq(const Timing& a, const Timing& b);
};

/// A stopwatch: the clock reading it was started at.
struct Timer {
    WallTime start;

    /// A timer started now.
    [[nodiscard]] static Timer start_now() { return Timer{wall_clock_now()}; }
    /// A Timing from the timer's start to now, without qpu; the timer stays as it is.
    [[nodiscard]] Timing stop() const { return Timing{start, wall_clock_now(), std::nullopt}; }
};

}  // namespace orvane
