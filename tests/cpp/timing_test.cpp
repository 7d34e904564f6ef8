// Timing, Timer and their texts.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "testing.hpp"
#include "core/solution/timing.hpp"
#include "core/solution/timing_text.hpp"

using namespace orvane;

namespace {

// The start falls on a whole second and the end 1.25 s later, so one value covers both a time
// without a fraction and one whose fraction is trimmed. Tests that vary only qpu build on it.
Timing example_timing(std::optional<double> qpu) { return Timing{{1714564800, 0}, {1714564801, 250000000}, qpu}; }

// The check comes before the dereference because r holds no text when timing_repr fails.
std::string repr_of(const Timing& t) {
    auto r = timing_repr(t);
    REQUIRE(r.has_value());
    return *r;
}

}  // namespace

TEST_CASE("debug texts of a timing, compact and pretty") {
    const Timing t = example_timing(0.5);
    // The compact texts differ only after this prefix; the pretty layout breaks every field onto
    // its own line, so it is spelled out in full.
    const std::string times =
        "Timing { start: SystemTime { tv_sec: 1714564800, tv_nsec: 0 }, end: SystemTime { tv_sec: 1714564801, "
        "tv_nsec: 250000000 }, ";
    CHECK_EQ(timing_debug(t, false), times + "qpu: Some(0.5) }");
    CHECK_EQ(timing_debug(t, true),
             "Timing {\n"
             "    start: SystemTime {\n"
             "        tv_sec: 1714564800,\n"
             "        tv_nsec: 0,\n"
             "    },\n"
             "    end: SystemTime {\n"
             "        tv_sec: 1714564801,\n"
             "        tv_nsec: 250000000,\n"
             "    },\n"
             "    qpu: Some(\n"
             "        0.5,\n"
             "    ),\n"
             "}");
    CHECK_EQ(timing_debug(example_timing(std::nullopt), false), times + "qpu: None }");
    // A large qpu switches to exponent form, with no ".0" added to the whole number.
    CHECK_EQ(timing_debug(example_timing(1e16), false), times + "qpu: Some(1e16) }");
}

TEST_CASE("representation of a timing") {
    CHECK_EQ(repr_of(example_timing(0.5)),
             "Timing(start=2024-05-01T12:00:00Z, end=2024-05-01T12:00:01.25Z, qpu=0.5)");
    CHECK_EQ(repr_of(example_timing(std::nullopt)),
             "Timing(start=2024-05-01T12:00:00Z, end=2024-05-01T12:00:01.25Z, qpu=None)");
    // A whole qpu loses its fraction here: 2.0 is written as 2.
    CHECK_EQ(repr_of(example_timing(2.0)), "Timing(start=2024-05-01T12:00:00Z, end=2024-05-01T12:00:01.25Z, qpu=2)");
    // an end before the start is written without complaint
    CHECK_EQ(repr_of(Timing{{11, 0}, {10, 999999999}, std::nullopt}),
             "Timing(start=1970-01-01T00:00:11Z, end=1970-01-01T00:00:10.999999999Z, qpu=None)");
}

TEST_CASE("RFC 3339 text: fractions without trailing zeros, calendar edges") {
    struct Row {
        WallTime time;
        std::string text;
    };
    // The fraction is nine digits with trailing zeros cut: 100 ns is 000000100 and becomes
    // .0000001, while 1 ns keeps all nine. The last row is the final second that has a text; one
    // second more is refused in the next test.
    const std::vector<Row> rows = {
        {{1714564800, 500000000}, "2024-05-01T12:00:00.5Z"},
        {{1714564800, 1}, "2024-05-01T12:00:00.000000001Z"},
        {{1714564800, 123456789}, "2024-05-01T12:00:00.123456789Z"},
        {{1714564800, 100}, "2024-05-01T12:00:00.0000001Z"},
        {{1714564800, 0}, "2024-05-01T12:00:00Z"},
        {{0, 0}, "1970-01-01T00:00:00Z"},
        {{951782400, 0}, "2000-02-29T00:00:00Z"},       // leap day of a century leap year
        {{4107542399, 0}, "2100-02-28T23:59:59Z"},      // 2100 is no leap year
        {{253402300799, 999999999}, "9999-12-31T23:59:59.999999999Z"},
    };
    for (const Row& row : rows) {
        // The non-empty start value shows that the text is appended and does not replace what the
        // caller already had.
        std::string out = "x";
        CHECK(append_rfc3339(out, row.time).has_value());
        CHECK_EQ(out, "x" + row.text);
    }
}

TEST_CASE("a time after the year 9999 has no RFC 3339 text") {
    std::string out = "kept";
    auto r = append_rfc3339(out, WallTime{253402300800, 0});
    REQUIRE(!r.has_value());
    CHECK_EQ(r.error().kind, SolutionErrc::internal_panic);
    CHECK_EQ(r.error().text,
             "time 253402300800s after the epoch has no RFC 3339 text: its year is not within 0 to 9999");
    // A refused time leaves the output as it was, with no partial text.
    CHECK_EQ(out, "kept");
    // The start has a valid text, so the error must come from the end and pass through
    // timing_repr.
    auto repr = timing_repr(Timing{{0, 0}, {std::numeric_limits<std::int64_t>::max(), 0}, std::nullopt});
    CHECK((!repr.has_value() && repr.error().kind == SolutionErrc::internal_panic));
}

TEST_CASE("total borrows a second and refuses an end before the start") {
    const Timing t{{10, 0}, {11, 500}, std::nullopt};
    CHECK_EQ(t.total_seconds().value(), 1.0000005);
    CHECK(t.total().value() == Duration{1, 500});
    // The nanoseconds give 100 - 600 = -500, so one of the 2 seconds is borrowed: 1 s and
    // 1000000000 - 500 = 999999500 ns.
    CHECK(Timing{{10, 600}, {12, 100}, std::nullopt}.total().value() == Duration{1, 999999500});
    // Equal times are accepted and give zero; only an end strictly before the start is refused.
    CHECK(Timing{{7, 5}, {7, 5}, std::nullopt}.total().value() == Duration{0, 0});

    // The end is 1 ns before the start although its nanosecond field is larger, so the fields
    // can't be judged separately. timing_repr accepts this same pair.
    const Timing backwards{{11, 0}, {10, 999999999}, std::nullopt};
    for (const auto& e : {backwards.total().error(), backwards.total_seconds().error()}) {
        CHECK_EQ(e.kind, SolutionErrc::timing_not_computable);
        CHECK_EQ(e.text, "Solution timing could not be computed correctly");
    }
}

TEST_CASE("timedelta parts drop sub-microseconds and refuse 2^31 days") {
    // Nanoseconds are cut, not rounded: 123456789 / 1000 gives 123456, where rounding would give
    // 123457.
    CHECK(timedelta_parts(WallTime{10, 123456789}).value() == TimedeltaParts{0, 10, 123456});
    CHECK(timedelta_parts(WallTime{86400 * 3 + 7, 1999}).value() == TimedeltaParts{3, 7, 1});
    CHECK(timedelta_parts(Duration{1, 500}).value() == TimedeltaParts{0, 1, 0});
    // Days must fit a signed 32-bit integer, so 2^31 - 1 is the last one. Its second 86399 is
    // still accepted, and the next second starts day 2^31 and is refused.
    const std::int64_t last_day = (std::int64_t{1} << 31) - 1;
    CHECK(timedelta_parts(WallTime{last_day * 86400 + 86399, 0}).value() == TimedeltaParts{INT32_MAX, 86399, 0});
    const auto too_far = timedelta_parts(WallTime{(last_day + 1) * 86400, 0});
    REQUIRE(!too_far.has_value());
    CHECK_EQ(too_far.error().kind, SolutionErrc::time_out_of_range);
    CHECK_EQ(too_far.error().text, "out of range integral type conversion attempted");
    CHECK(!timedelta_parts(Duration{UINT64_MAX, 0}).has_value());
}

TEST_CASE("qpu: negative values refused, NaN and negative zero taken, add starts from 0.0") {
    Timing t = example_timing(std::nullopt);
    // With no qpu yet, the sum starts from 0.0. The values 0.5, 0.25 and 0.75 are exact in binary,
    // so the equality check is reliable.
    CHECK(t.add_qpu(0.5).has_value());
    CHECK(t.add_qpu(0.25).has_value());
    CHECK_EQ(t.qpu.value(), 0.75);
    // The argument is what gets checked, not the sum: 0.75 - 0.1 would still be positive. A
    // refusal keeps the stored value.
    const auto refused = t.add_qpu(-0.1);
    REQUIRE(!refused.has_value());
    CHECK_EQ(refused.error().kind, SolutionErrc::negative_qpu);
    CHECK_EQ(refused.error().text, "QPU time must not be negative.");
    CHECK_EQ(t.qpu.value(), 0.75);
    // Even the smallest step below zero is refused; there is no tolerance.
    CHECK(!t.set_qpu(-1e-300).has_value());
    CHECK_EQ(t.qpu.value(), 0.75);

    CHECK(t.set_qpu(-0.0).has_value());
    // Negative zero equals 0.0 in a comparison, so only signbit shows that set_qpu kept the sign.
    CHECK((t.qpu.value() == 0.0 && std::signbit(*t.qpu)));
    CHECK(t.set_qpu(std::numeric_limits<double>::quiet_NaN()).has_value());
    CHECK(std::isnan(t.qpu.value()));
    CHECK(t.set_qpu(std::nullopt).has_value());
    CHECK(!t.qpu.has_value());

    // This relies on qpu having just been cleared: 0.0 + -0.0 is positive zero, so the sign is
    // lost here, unlike with set_qpu.
    CHECK(t.add_qpu(-0.0).has_value());
    CHECK((t.qpu.value() == 0.0 && !std::signbit(*t.qpu)));
}

TEST_CASE("timing equality compares qpu as floats") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CHECK(Timing::eq(example_timing(0.0), example_timing(-0.0)));
    // NaN differs from itself, so a timing that holds it is not even equal to an identical one.
    CHECK(!Timing::eq(example_timing(nan), example_timing(nan)));
    // A missing qpu is distinct from a qpu of zero.
    CHECK(!Timing::eq(example_timing(std::nullopt), example_timing(0.0)));
    CHECK(Timing::eq(example_timing(std::nullopt), example_timing(std::nullopt)));
    Timing later_end = example_timing(0.5);
    later_end.end.nanoseconds += 1;
    CHECK(!Timing::eq(example_timing(0.5), later_end));
}

TEST_CASE("a timer yields timings with its own start and no qpu") {
    // stop() works on a const timer and can be called repeatedly; each result carries the same
    // start.
    const Timer timer = Timer::start_now();
    const Timing a = timer.stop();
    const Timing b = timer.stop();
    CHECK(a.start == timer.start);
    CHECK(b.start == timer.start);
    CHECK(!a.qpu.has_value());
    CHECK(a.start.nanoseconds < 1000000000u);
}
