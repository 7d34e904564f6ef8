// datetime and timedelta objects through CPython's datetime C API (imported
// on first use).
#pragma once

#include <cstdint>

#include "python/bind/python.hpp"

namespace bind {

/// A new datetime.timedelta(days, seconds, microseconds); nullptr with the error set.
PyObject* new_timedelta(std::int32_t days, std::int32_t seconds, std::int32_t microseconds);
/// A new time-zone-aware datetime: 1970-01-01T00:00:00 UTC plus the timedelta
/// (Python's own OverflowError beyond the year 9999); nullptr with the error set.
PyObject* new_utc_datetime_after_epoch(std::int32_t days, std::int32_t seconds, std::int32_t microseconds);

}  // namespace bind
