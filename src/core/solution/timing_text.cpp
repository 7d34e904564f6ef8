/*
 * Turns a Timing into two kinds of text. The user-facing form runs both clock readings through
 * append_rfc3339 and gives up on the first error, so a caller gets a complete text or none. The
 * debug form hands the raw second and nanosecond counts to a DebugWriter, so it has no date range
 * to respect and works for readings that the first form refuses.
 */
#include "core/solution/timing_text.hpp"

#include <charconv>
#include <chrono>

#include "core/text/float_text.hpp"

namespace orvane {
namespace {

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z in seconds since the epoch.
constexpr std::int64_t first_writable_second = -62'167'219'200;
constexpr std::int64_t last_writable_second = 253'402'300'799;

/// Appends `v` in decimal, padded with zeros to `width` digits.
void append_padded(std::string& out, unsigned v, int width) {
    char buf[16];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;  // 16 characters hold every unsigned value
    // Zeros go out before the digits, one for each missing place: 7 with width 2 becomes "07". A
    // number longer than the width is written whole, never cut.
    for (auto n = end - buf; n < width; ++n) out += '0';
    out.append(buf, end);
}

/// ".d" with the nanoseconds' 9 digits less their trailing zeros; nothing for 0.
void append_fraction(std::string& out, std::uint32_t nanoseconds) {
    if (nanoseconds == 0) return;
    int width = 9;
    // Dropping a zero narrows the width too, so the leading zeros of the fraction survive:
    // 50,000,000 shrinks to 5 with width 2 and gives ".05". The loop ends because zero has already
    // returned.
    while (nanoseconds % 10 == 0) {
        nanoseconds /= 10;
        --width;
    }
    out += '.';
    append_padded(out, nanoseconds, width);
}

}  // namespace

std::expected<void, SolutionError> append_rfc3339(std::string& out, WallTime t) {
    // Tested before the first append, so a failure leaves the output untouched. It also keeps the
    // year within 0 to 9999, which the unsigned cast and the four-digit field below rely on.
    if (t.seconds < first_writable_second || t.seconds > last_writable_second) [[unlikely]]
        return std::unexpected(solution_error::time_without_rfc3339_text(t.seconds));
    using namespace std::chrono;
    const sys_seconds instant{seconds(t.seconds)};
    // Rounds towards the past, not towards zero, so the time of day is never negative: second -1
    // falls on 1969-12-31 at 23:59:59.
    const sys_days day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss time{instant - day};
    append_padded(out, static_cast<unsigned>(static_cast<int>(date.year())), 4);
    out += '-';
    append_padded(out, static_cast<unsigned>(date.month()), 2);
    out += '-';
    append_padded(out, static_cast<unsigned>(date.day()), 2);
    out += 'T';
    append_padded(out, static_cast<unsigned>(time.hours().count()), 2);
    out += ':';
    append_padded(out, static_cast<unsigned>(time.minutes().count()), 2);
    out += ':';
    append_padded(out, static_cast<unsigned>(time.seconds().count()), 2);
    append_fraction(out, t.nanoseconds);
    out += 'Z';
    return {};
}

std::expected<std::string, SolutionError> timing_repr(const Timing& timing) {
    std::string out = "Timing(start=";
    if (auto r = append_rfc3339(out, timing.start); !r) return std::unexpected(std::move(r.error()));
    out += ", end=";
    if (auto r = append_rfc3339(out, timing.end); !r) return std::unexpected(std::move(r.error()));
    out += ", qpu=";
    if (timing.qpu)
        text::append_plain_float(out, *timing.qpu);
    else
        out += "None";
    out += ')';
    return out;
}

void write_debug(text::DebugWriter& w, const Timing& timing) {
    const auto write_time = [&w](const WallTime& t) {
        w.record("SystemTime", [&](text::DebugWriter::Record& r) {
            r.field("tv_sec", [&] { w.integer(t.seconds); });
            r.field("tv_nsec", [&] { w.integer(t.nanoseconds); });
        });
    };
    w.record("Timing", [&](text::DebugWriter::Record& r) {
        r.field("start", [&] { write_time(timing.start); });
        r.field("end", [&] { write_time(timing.end); });
        r.field("qpu", [&] {
            if (timing.qpu)
                w.some([&] { w.real(*timing.qpu); });
            else
                w.none();
        });
    });
}

std::string timing_debug(const Timing& timing, bool pretty) {
    return text::debug_text(pretty, [&](text::DebugWriter& w) { write_debug(w, timing); });
}

}  // namespace orvane
