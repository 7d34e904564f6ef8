// Text forms of timings: the representation users read and the debug record.
//
//   timing_repr:  Timing(start=2024-05-01T12:00:00Z, end=2024-05-01T12:00:01.25Z, qpu=0.5)
//   debug text:   Timing { start: SystemTime { tv_sec: 1714564800, tv_nsec: 0 }, end: ..., qpu: Some(0.5) }
#pragma once

#include <expected>
#include <string>

#include "core/solution/solution_error.hpp"
#include "core/solution/timing.hpp"
#include "core/text/debug_writer.hpp"

namespace orvane {

/// Appends the RFC 3339 text of `t` in UTC, proleptic Gregorian: "YYYY-MM-DDThh:mm:ss",
/// then "." and the nanoseconds in 9 digits without their trailing zeros when
/// they are not zero, then "Z". A year outside 0 to 9999 has no such text:
/// internal_panic, and `out` is unchanged. O(1).
std::expected<void, SolutionError> append_rfc3339(std::string& out, WallTime t);

/// "Timing(start=" + RFC 3339 of start + ", end=" + RFC 3339 of end + ", qpu=" +
/// the plain float text of qpu or "None" + ")"; fails as append_rfc3339. O(1).
[[nodiscard]] std::expected<std::string, SolutionError> timing_repr(const Timing& timing);

/// Writes the debug record of `timing` (fields start, end, qpu; times as "SystemTime").
void write_debug(text::DebugWriter& w, const Timing& timing);

/// The debug text of `timing`, compact or pretty.
[[nodiscard]] std::string timing_debug(const Timing& timing, bool pretty);

}  // namespace orvane
