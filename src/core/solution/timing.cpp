/*
 * Measures the time between two wall clock readings and splits readings and durations into days,
 * seconds and microseconds. Timing::total subtracts start from end exactly in integers, and
 * total_seconds turns that result into a double. The QPU time is kept apart from both and never
 * enters the total.
 */
#include "core/solution/timing.hpp"

#include <chrono>
#include <limits>
#include <utility>

namespace orvane {
namespace {

constexpr std::uint32_t nanos_per_second = 1'000'000'000;
constexpr std::int64_t seconds_per_day = 86'400;

/// Parts from days (checked) and in-range seconds and nanoseconds.
template <class Days>
std::expected<TimedeltaParts, SolutionError> parts_of(Days days, Days seconds, std::uint32_t nanoseconds) {
    // Days may be signed or unsigned here; the std::cmp functions compare by value, where a plain
    // < would turn the negative minimum into a huge unsigned number.
    if (std::cmp_less(days, std::numeric_limits<std::int32_t>::min()) ||
        std::cmp_greater(days, std::numeric_limits<std::int32_t>::max())) [[unlikely]]
        return std::unexpected(solution_error::time_out_of_range());
    // Whole microseconds only, the rest is cut off: 1999 ns gives 1.
    return TimedeltaParts{static_cast<std::int32_t>(days), static_cast<std::int32_t>(seconds),
                          static_cast<std::int32_t>(nanoseconds / 1000)};
}

}  // namespace

std::expected<TimedeltaParts, SolutionError> timedelta_parts(WallTime t) {
    return parts_of(t.seconds / seconds_per_day, t.seconds % seconds_per_day, t.nanoseconds);
}

std::expected<TimedeltaParts, SolutionError> timedelta_parts(Duration d) {
    return parts_of(d.seconds / seconds_per_day, d.seconds % seconds_per_day, d.nanoseconds);
}

WallTime wall_clock_now() {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(system_clock::now().time_since_epoch());
    // floor rounds down even before the epoch, so the remainder is never negative: -0.5 s becomes
    // -1 s and 500000000 ns.
    const auto whole = floor<seconds>(since_epoch);
    return WallTime{whole.count(), static_cast<std::uint32_t>((since_epoch - whole).count())};
}

std::expected<Duration, SolutionError> Timing::total() const {
    if (end < start) return std::unexpected(solution_error::timing_not_computable());
    // Unsigned subtraction, because the distance between two far apart signed values may not fit a
    // signed one.
    auto seconds = static_cast<std::uint64_t>(end.seconds) - static_cast<std::uint64_t>(start.seconds);
    std::uint32_t nanoseconds = end.nanoseconds;
    // Borrows one second: from 1.9 s to 3.2 s, 2 s and 200000000 ns become 1 s and 1200000000 ns,
    // leaving 1.3 s.
    if (nanoseconds < start.nanoseconds) {
        --seconds;
        nanoseconds += nanos_per_second;
    }
    return Duration{seconds, nanoseconds - start.nanoseconds};
}

std::expected<double, SolutionError> Timing::total_seconds() const {
    const auto d = total();
    if (!d) return std::unexpected(d.error());
    return static_cast<double>(d->seconds) + static_cast<double>(d->nanoseconds) / nanos_per_second;
}

std::expected<void, SolutionError> Timing::set_qpu(std::optional<double> value) {
    // An empty value clears the QPU time; a negative one leaves the old value in place.
    if (value && *value < 0.0) return std::unexpected(solution_error::negative_qpu());
    qpu = value;
    return {};
}

std::expected<void, SolutionError> Timing::add_qpu(double value) {
    if (value < 0.0) return std::unexpected(solution_error::negative_qpu());
    // An unset QPU time counts as 0, so the first call sets it.
    qpu = value + qpu.value_or(0.0);
    return {};
}

bool Timing::eq(const Timing& a, const Timing& b) { return a.start == b.start && a.end == b.end && a.qpu == b.qpu; }

}  // namespace orvane
