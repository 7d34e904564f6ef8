/*
 * Builds timedelta and UTC datetime objects through CPython's datetime C API, which both functions
 * make sure is loaded before they use it. The datetime comes from adding a timedelta to the epoch,
 * so Python does the calendar arithmetic and the range checks.
 */
#include "python/bind/datetime.hpp"

#include <datetime.h>

#include "python/bind/ref.hpp"

namespace bind {
namespace {

/// The datetime C API, imported once; false with the error set.
bool datetime_api() {
    // A failed import leaves the pointer null, so a later call tries again.
    if (PyDateTimeAPI == nullptr) PyDateTime_IMPORT;
    return PyDateTimeAPI != nullptr;
}

}  // namespace

PyObject* new_timedelta(std::int32_t days, std::int32_t seconds, std::int32_t microseconds) {
    if (!datetime_api()) return nullptr;
    return PyDelta_FromDSU(days, seconds, microseconds);
}

PyObject* new_utc_datetime_after_epoch(std::int32_t days, std::int32_t seconds, std::int32_t microseconds) {
    if (!datetime_api()) return nullptr;
    Ref epoch = Ref::steal(PyDateTimeAPI->DateTime_FromDateAndTime(1970, 1, 1, 0, 0, 0, 0, PyDateTime_TimeZone_UTC,
                                                                  PyDateTimeAPI->DateTimeType));
    if (!epoch) return nullptr;
    Ref delta = Ref::steal(PyDelta_FromDSU(days, seconds, microseconds));
    if (!delta) return nullptr;
    // For example, days = 1 and seconds = 3600 give 1970-01-02T01:00:00 UTC.
    return PyNumber_Add(epoch.get(), delta.get());
}

}  // namespace bind
