/*
 * Converts a run's start and end between wall-clock times and doubles of seconds. Writing adds the
 * nanoseconds as a fraction and refuses a time before the epoch. Reading splits the double's bits
 * into whole seconds and a 128-bit fixed-point fraction, rounds that to nanoseconds, and then
 * checks that the seconds fit the signed field of a WallTime.
 */
#include "serialization/convert/timing.hpp"

#include <bit>
#include <cstdint>

#include "core/panic.hpp"

namespace orvane::ser {
namespace {

constexpr std::uint64_t nanos_per_second = 1'000'000'000;

/// The time since the epoch in seconds; nothing for a time before it.
std::optional<double> seconds_since_epoch(WallTime t) {
    if (t.seconds < 0) return std::nullopt;
    return static_cast<double>(t.seconds) + static_cast<double>(t.nanoseconds) / static_cast<double>(nanos_per_second);
}

/// `seconds` as whole seconds and nanoseconds, rounded to the nearest
/// nanosecond with ties to even, computed exactly from the double's bits.
Duration duration_from_seconds(double seconds) {
    // NaN compares false here and passes on; its exponent field of 0x7ff becomes 1024 and is
    // caught by the check for 64 and more.
    if (seconds < 0.0) panic("cannot convert float seconds to Duration: value is negative");
    constexpr int mantissa_bits = 52;
    const auto bits = std::bit_cast<std::uint64_t>(seconds);
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << mantissa_bits) - 1)) | (std::uint64_t{1} << mantissa_bits);
    const int exponent = static_cast<int>((bits >> mantissa_bits) & 0x7ff) - 1023;  // value = mantissa * 2^(exponent - 52)
    if (exponent >= 64) panic("cannot convert float seconds to Duration: value is either too big or NaN");
    // From 2^52 on a double has no fraction. The shift is at most 11, so the 53-bit mantissa still
    // fits in 64 bits.
    if (exponent >= mantissa_bits) return Duration{mantissa << (exponent - mantissa_bits), 0};
    // Below 2^-31 s (0.47 ns) the value rounds to zero; -0.0, zeros and
    // subnormals land here too.
    if (exponent < -31) return Duration{};

    const int fraction_bits = mantissa_bits - exponent;  // 1 to 83
    // Shifting a 64-bit value by 64 or more is undefined; with that many fraction bits the value
    // is below 1 anyway.
    const std::uint64_t whole = fraction_bits >= 64 ? 0 : mantissa >> fraction_bits;
    const unsigned __int128 fraction =
        fraction_bits >= 64 ? mantissa : mantissa & ((std::uint64_t{1} << fraction_bits) - 1);
    const unsigned __int128 scaled = fraction * nanos_per_second;  // below 2^83 * 2^30
    auto nanos = static_cast<std::uint64_t>(scaled >> fraction_bits);
    const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << fraction_bits) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (fraction_bits - 1);
    // 2^-10 s is 976562.5 ns: the tie leaves the even 976562, while 3 * 2^-10 s, 2929687.5 ns,
    // goes up to 2929688.
    if (rest > half || (rest == half && (nanos & 1) != 0)) ++nanos;
    // Rounding up can complete a second; the carry keeps the nanoseconds below 10^9.
    if (nanos == nanos_per_second) return Duration{whole + 1, 0};
    return Duration{whole, static_cast<std::uint32_t>(nanos)};
}

WallTime epoch_plus(Duration d) {
    if (d.seconds > static_cast<std::uint64_t>(INT64_MAX)) panic("overflow when adding duration to instant");
    return WallTime{static_cast<std::int64_t>(d.seconds), d.nanoseconds};
}

}  // namespace

std::expected<SerTiming, SerError> timing_to_ser(const Timing& timing) {
    const auto start = seconds_since_epoch(timing.start);
    if (!start) return std::unexpected(ser_error::timing_before_epoch());
    const auto end = seconds_since_epoch(timing.end);
    if (!end) return std::unexpected(ser_error::timing_before_epoch());
    return SerTiming{*start, *end, timing.qpu};
}

Timing timing_from_ser(const SerTiming& m) {
    const WallTime start = epoch_plus(duration_from_seconds(m.start));
    const WallTime end = epoch_plus(duration_from_seconds(m.end));
    return Timing{start, end, m.qpu};
}

}  // namespace orvane::ser
