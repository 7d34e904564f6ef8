// Tests of the LP reader's core pieces that Python cannot reach: the entry
// point over arbitrary bytes (ill-formed UTF-8), the float syntax, the
// White_Space helpers, the section map, and deep texts on a small stack.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expression/expression_terms.hpp"
#include "core/text/float_read.hpp"
#include "core/text/unicode.hpp"
#include "core/text/white_space.hpp"
#include "lp_test_support.hpp"
#include "testing.hpp"
#include "translator/lp/lp_reader.hpp"
#include "translator/lp/lp_scan.hpp"

namespace {

using namespace std::literals;

// Returns the error text, or an empty string when the text was read; the model itself is dropped.
// Taking a `string_view` lets the tests pass bytes that are ill-formed or contain a NUL.
std::string read_error(std::string_view text) {
    auto m = orvane::read_lp(text);
    return m ? "" : m.error().text;
}

}  // namespace

TEST_CASE("read_float: the standard float syntax") {
    const double inf = std::numeric_limits<double>::infinity();
    // `nullopt` means that the text is refused. The whole text has to be a number, so a blank on
    // either side is enough to refuse it, while a value out of range is accepted as an infinity or
    // zero.
    const struct {
        std::string_view text;
        std::optional<double> value;
    } cases[] = {
        {"1", 1.0},       {"+1.5", 1.5},  {"-2", -2.0},      {"1.", 1.0},        {".5", 0.5},
        {"1e3", 1000.0},  {"1E+3", 1000.0}, {"-1e-3", -0.001}, {"inf", inf},     {"-Infinity", -inf},
        {"+INF", inf},    {"1e400", inf}, {"-1e400", -inf},  {"1e-400", 0.0},    {"4e-320", 4e-320},
        {"", std::nullopt}, {"+", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"e5", std::nullopt},
        {"1,5", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"0x10", std::nullopt},
        {"+-1", std::nullopt}, {"infinit", std::nullopt}, {"1.2.3", std::nullopt},
    };
    for (const auto& c : cases) {
        CAPTURE(c.text);
        CHECK_EQ(orvane::text::read_float(c.text), c.value);
    }
    // These three stand outside the table because `==` cannot check them: NaN is unequal to
    // itself, and -0.0 equals 0.0, so only the sign bit tells them apart.
    CHECK(std::isnan(*orvane::text::read_float("NaN")));
    CHECK(std::isnan(*orvane::text::read_float("-nan")));
    CHECK(std::signbit(*orvane::text::read_float("-0")));
}

TEST_CASE("read_unsigned_decimal: every decimal reads as from_chars reads it, to the bit") {
    // Short mantissas and small scales take the exact path, the others from_chars.
    std::mt19937_64 rng(3);
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        // From 1 to 22 digits, so that both short and long mantissas occur.
        const std::size_t digits = 1 + rng() % 22;
        // With three digits, 0 gives ".123", 2 gives "12.3", 3 gives "123." and 4 gives "123". The
        // loop writes the point before digit `point`, and the line after it handles the point at
        // the very end.
        const std::size_t point = rng() % (digits + 2);  // digits + 1: no point
        for (std::size_t i = 0; i < digits; ++i) {
            if (i == point) text += '.';
            // A third of the texts get a forced zero as their first digit, so leading zeros, which
            // add length but no value, turn up often.
            text += static_cast<char>('0' + (i == 0 && rng() % 3 == 0 ? 0 : rng() % 10));
        }
        if (point == digits) text += '.';
        // Half of the texts get an exponent from -39 to 39. With at most 22 digits, nonzero values
        // stay between about 1e-61 and 1e61, well inside the range of a double, so `from_chars`
        // has no reason to report one as out of range.
        if (rng() % 2 == 0) text += "e" + std::string(rng() % 2 == 0 ? "-" : "") + std::to_string(rng() % 40);
        CAPTURE(text);
        double expected = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        REQUIRE(ec == std::errc{});
        REQUIRE(end == text.data() + text.size());
        const auto read = orvane::text::read_unsigned_decimal(text);
        REQUIRE(read.has_value());
        // Comparing the bits makes a difference in the last place count and also tells -0.0 from
        // 0.0.
        CHECK_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(expected));
    }
}

TEST_CASE("is_valid_utf8") {
    CHECK(orvane::text::is_valid_utf8(""));
    CHECK(orvane::text::is_valid_utf8("plain ASCII text, long enough for the fast path"));
    CHECK(orvane::text::is_valid_utf8("caf\xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80"));
    // In order: a byte that UTF-8 does not use, a two-byte sequence cut short, an overlong form of
    // "/", the surrogate U+D800, U+110000 just past the last code point, a continuation byte with
    // no lead, and a three-byte sequence cut short. The two cut sequences follow eight ASCII
    // bytes, so the fault comes only after a plain run.
    for (const std::string_view bad : {"\xff"sv, "abcdefgh\xc3"sv, "\xc0\xaf"sv, "\xed\xa0\x80"sv, "\xf4\x90\x80\x80"sv,
                                       "\x80"sv, "12345678\xe2\x80"sv}) {
        CAPTURE(bad);
        CHECK_FALSE(orvane::text::is_valid_utf8(bad));
    }
}

TEST_CASE("White_Space trimming and words") {
    using orvane::text::trim_white_space;
    CHECK_EQ(trim_white_space(" \t x y \r\n"), "x y");
    CHECK_EQ(trim_white_space("\xc2\xa0x\xe2\x80\x83"), "x");  // NO-BREAK SPACE, EM SPACE
    CHECK_EQ(trim_white_space("\xff x \xff"), "\xff x \xff");  // ill-formed bytes are no white space
    CHECK_EQ(trim_white_space("   "), "");
    // The literal is split after \xa0 because a hex escape takes every hex digit that follows, and
    // "bc" would become part of it.
    std::string_view line = "  a\xc2\xa0" "bc\t\xff ";
    std::size_t pos = 0;
    // Each call moves `pos` past the word it returns, so the order of the calls matters. An empty
    // word means that the line is used up.
    CHECK_EQ(orvane::text::next_word(line, pos), "a");
    CHECK_EQ(orvane::text::next_word(line, pos), "bc");
    CHECK_EQ(orvane::text::next_word(line, pos), "\xff");
    CHECK_EQ(orvane::text::next_word(line, pos), "");
}

TEST_CASE("LP sections: absent and empty keys") {
    orvane::InterruptCheck check;
    auto s = orvane::scan_lp_text("Maximize\nSubject To\n c: x <= 1\n y\nBinaries\n a b\n c\n", check);
    REQUIRE(s);
    // `has` tells a section that never appeared from one that appeared without content: here the
    // Max objective is present with no lines.
    CHECK_FALSE(s->has(orvane::LpSection::ObjectiveMin));
    CHECK(s->has(orvane::LpSection::ObjectiveMax));
    CHECK(s->lines(orvane::LpSection::ObjectiveMax).empty());
    REQUIRE_EQ(s->lines(orvane::LpSection::Constraints).size(), 1u);
    // Continuation lines of a constraint are joined with one space, so "y" on its own line ends up
    // in c. The Binary section instead holds one entry for each word: a, b and c.
    CHECK_EQ(s->lines(orvane::LpSection::Constraints)[0], "c: x <= 1 y");
    CHECK_EQ(s->lines(orvane::LpSection::Binary).size(), 3u);
    CHECK_FALSE(s->has(orvane::LpSection::Bounds));
    CHECK_FALSE(s->name.has_value());
}

TEST_CASE("LP sections: a keyword after blanks is a header, but in dimod's text") {
    const std::string_view text = "Minimize\n obj: x\nBinaries\n bin x\n  End y\nGenerals\n st n\nEnd";
    orvane::InterruptCheck check;
    const auto any = orvane::scan_lp_text(text, check);
    REQUIRE(any);
    // ' bin x' goes on with the Binary list; ' End y' ends the text.
    CHECK_EQ(std::vector<std::string_view>(any->lines(orvane::LpSection::Binary).begin(),
                                           any->lines(orvane::LpSection::Binary).end()),
             std::vector<std::string_view>{"x"});
    // "Generals" comes after the "End" line, so by default the scan never gets to it.
    CHECK_FALSE(any->has(orvane::LpSection::General));
    const auto dimod = orvane::scan_lp_text(text, check, orvane::LpSource::dimod);
    REQUIRE(dimod);
    // Read as dimod's text, the indented "bin" and "End" are variable names like any other word.
    // The brackets around the expected vector keep the macro from taking its commas as argument
    // separators.
    CHECK_EQ(std::vector<std::string_view>(dimod->lines(orvane::LpSection::Binary).begin(),
                                           dimod->lines(orvane::LpSection::Binary).end()),
             (std::vector<std::string_view>{"bin", "x", "End", "y"}));
    // For the same reason "st" counts as a name here, which gives two entries, st and n.
    CHECK_EQ(dimod->lines(orvane::LpSection::General).size(), 2u);
}

TEST_CASE("LP reader: any bytes are read or refused") {
    CHECK_EQ(read_error("Minimize\n obj: x \xff y"), "Unexpected character: \xef\xbf\xbd");
    // The stray byte gets through the scan as a word of the Binary section and is refused only
    // when a variable is created from it.
    CHECK_EQ(read_error("Minimize\n obj: x\nBinaries\n \xc3"),
             "variable creation failed: Variable names must start with an alphabetic character.");
    CHECK_EQ(read_error("\xff\nMinimize\n obj: x"), "unknown section detected");
    CHECK_EQ(read_error("\\ Model \xff\nMinimize\n obj: x"), "");
    // The `s` suffix keeps the length of the literal, so the NUL and the "y" after it are part of
    // the text; a plain C string would end at the NUL.
    CHECK_EQ(read_error("Minimize\n obj: x\0y"s), "Unexpected character: \0"s);
    auto m = orvane::read_lp("\\ Model \xff\nMinimize\n obj: x");
    REQUIRE(m);
    CHECK_EQ(m->name, "\xff");
}

TEST_CASE("LP reader: deep and long texts on a 256 KiB stack") {
    const std::string nested = "Minimize\n obj: " + std::string(1'000'000, '(') + "x";
    const std::string bracketed = "Minimize\n obj: " + std::string(1'000'000, '[');
    std::string sum = "Minimize\n obj: x0";
    // The coefficients run from 1 to 7 and are never 0, so no term drops out and all 200,000
    // variables must be counted below.
    for (int i = 1; i < 200'000; ++i) sum += " + " + std::to_string(i % 7 + 1) + " x" + std::to_string(i);
    // Here the checks run on the small stack themselves, and the model is also destroyed there.
    lp_test::on_small_stack(256 * 1024, [&] {
        CHECK_EQ(read_error(nested), "");
        CHECK_EQ(read_error(bracketed), "Unexpected token: Some(RParen)");
        auto m = orvane::read_lp(sum);
        REQUIRE(m);
        CHECK_EQ(orvane::expr::num_variables(*m->objective), 200'000u);
    });
}
