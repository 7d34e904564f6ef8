// Run timings to and from SerTiming.
//
// Stored times are seconds since the UNIX epoch as doubles: writing keeps
// about a quarter of a microsecond of a present-day time; reading rounds to
// the nearest nanosecond (ties to even) exactly from the double. The reader
// holds no lock, so its fatal cases panic; the writer runs under the
// solution's lock and returns its one fatal case as a value.
#pragma once

#include <expected>

#include "core/solution/timing.hpp"
#include "serialization/bytes.hpp"
#include "serialization/messages/model_fields.hpp"
#include "serialization/ser_error.hpp"

namespace orvane::ser {

/// start and end as seconds + nanoseconds / 1e9 in doubles, qpu copied. A
/// time before the epoch (start checked first): internal_panic
/// timing_before_epoch. O(1).
[[nodiscard]] std::expected<SerTiming, SerError> timing_to_ser(const Timing& timing);

/// start, then end, as the epoch plus the stored seconds; qpu copied as read.
/// Panics with "cannot convert float seconds to Duration: value is negative"
/// for a value below zero (-0.0 is zero), "cannot convert float seconds to
/// Duration: value is either too big or NaN" for NaN, an infinity or 2^64 and
/// more, and "overflow when adding duration to instant" for 2^63 and more. O(1).
[[nodiscard]] Timing timing_from_ser(const SerTiming& m);

}  // namespace orvane::ser
