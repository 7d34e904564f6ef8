// Float texts, debug strings, the debug writer and the Unicode helpers.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing.hpp"
#include "core/panic.hpp"
#include "core/text/debug_string.hpp"
#include "core/text/debug_writer.hpp"
#include "core/text/float_text.hpp"
#include "core/text/unicode.hpp"

namespace {

using orvane::text::DebugWriter;

std::string zeros(std::size_t n) { return std::string(n, '0'); }

// memcpy copies the bit pattern without breaking the aliasing rules, as a pointer cast would. Any
// 64-bit pattern is accepted, including those of NaN and the infinities.
double bits_to_double(std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Comparing these bits tells -0.0 from 0.0, which == on doubles treats as equal.
std::uint64_t double_to_bits(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// ---------------------------------------------------------------- floats

struct FloatRow {
    double value;
    // Positional digits at any magnitude, with no point for whole numbers: 1e20 is a 1 and twenty
    // zeros.
    std::string plain;
    // Shows that the value is a float, through a point or an exponent: 1 becomes 1.0 and 1e20
    // keeps its exponent.
    std::string debug;
};

const std::vector<FloatRow>& float_rows() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Built once on the first call, so the returned reference stays valid until the program ends.
    // The rows sit on both sides of the limits of the debug form: 1e-4 is positional but 9.999e-5
    // has an exponent, and 9999999999999998.0 is positional but 1e16 is not. The sign of a NaN is
    // dropped, while that of zero is kept.
    static const std::vector<FloatRow> rows = {
        {0.0, "0", "0.0"},
        {-0.0, "-0", "-0.0"},
        {1.0, "1", "1.0"},
        {-1.0, "-1", "-1.0"},
        {2.5, "2.5", "2.5"},
        {-0.5, "-0.5", "-0.5"},
        {123.456, "123.456", "123.456"},
        {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
        {1e-4, "0.0001", "0.0001"},
        {-1e-4, "-0.0001", "-0.0001"},
        {9.999e-5, "0.00009999", "9.999e-5"},
        {1.5e-5, "0.000015", "1.5e-5"},
        {1e-7, "0.0000001", "1e-7"},
        {1e15, "1" + zeros(15), "1" + zeros(15) + ".0"},
        {9999999999999998.0, "9999999999999998", "9999999999999998.0"},
        {1e16, "1" + zeros(16), "1e16"},
        {1e20, "1" + zeros(20), "1e20"},
        {-2e20, "-2" + zeros(20), "-2e20"},
        {1.2345e300, "12345" + zeros(296), "1.2345e300"},
        {1e300, "1" + zeros(300), "1e300"},
        {1.7976931348623157e308, "17976931348623157" + zeros(292), "1.7976931348623157e308"},
        {-1.7976931348623157e308, "-17976931348623157" + zeros(292), "-1.7976931348623157e308"},
        {2.2250738585072014e-308, "0." + zeros(307) + "22250738585072014", "2.2250738585072014e-308"},
        {5e-324, "0." + zeros(323) + "5", "5e-324"},
        {-5e-324, "-0." + zeros(323) + "5", "-5e-324"},
        {nan, "NaN", "NaN"},
        {-nan, "NaN", "NaN"},
        {inf, "inf", "inf"},
        {-inf, "-inf", "-inf"},
    };
    return rows;
}

TEST_CASE("float texts: plain and debug forms of representative values") {
    for (const FloatRow& row : float_rows()) {
        const std::string plain = orvane::text::plain_float(row.value);
        const std::string debug = orvane::text::debug_float(row.value);
        // Reports both texts and goes on, so one run lists every row that differs. Texts are
        // compared, not values, since NaN would never equal itself.
        if (plain != row.plain) FAIL_TEXT("plain " + row.plain + " got " + plain);
        if (debug != row.debug) FAIL_TEXT("debug " + row.debug + " got " + debug);
    }
}

TEST_CASE("float texts: the append forms add to what the string holds") {
    std::string out = "x=";
    orvane::text::append_plain_float(out, 2.0);
    out += ", y=";
    orvane::text::append_debug_float(out, 2.0);
    CHECK_EQ(out, std::string("x=2, y=2.0"));
}

// Reads a text back; both forms must name exactly the value they came from.
std::optional<double> read_back(const std::string& text) {
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Parsing stops at the first character that does not fit, so success alone is not enough: ptr
    // must also have reached the end. A text such as 1.5x would otherwise pass as 1.5.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

TEST_CASE("float texts: both forms read back bit for bit over many bit patterns") {
    // A fixed start makes every run visit the same patterns, so a failure can be repeated.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps modulo 2^64, which is what the generator relies on; a signed
        // type would overflow with undefined behaviour.
        state = state * 6364136223846793005u + 1442695040888963407u;  // 64-bit LCG
        const double v = bits_to_double(state);
        // NaN and the infinities are left to the table above, as the checks below look for digits
        // and exact bits.
        if (!std::isfinite(v)) continue;
        const std::string plain = orvane::text::plain_float(v);
        const std::string debug = orvane::text::debug_float(v);
        const auto p = read_back(plain);
        const auto d = read_back(debug);
        // The test for an empty result comes first, so the dereference after || happens only when
        // the text was read completely.
        if (!p || double_to_bits(*p) != double_to_bits(v)) FAIL_TEXT("plain " + plain);
        if (!d || double_to_bits(*d) != double_to_bits(v)) FAIL_TEXT("debug " + debug);
        if (plain.find('e') != std::string::npos) FAIL_TEXT("plain has exponent " + plain);
        const double m = std::fabs(v);
        // Zero is excluded because it is below 1e-4 and yet written as 0.0. The lower limit itself
        // is still positional, while the upper one already takes an exponent.
        const bool exponent_expected = m != 0 && (m < 1e-4 || m >= 1e16);
        const bool has_exponent = debug.find('e') != std::string::npos;
        if (has_exponent != exponent_expected) FAIL_TEXT("debug form " + debug);
        // Without an exponent the point is what marks the text as a float, so 3 has to appear as
        // 3.0.
        if (!has_exponent && debug.find('.') == std::string::npos) FAIL_TEXT("no point " + debug);
        // std::to_chars writes a positive exponent as e+20, whereas the debug form wants e20.
        if (debug.find('+') != std::string::npos) FAIL_TEXT("plus sign " + debug);
    }
}

// The plain text as the digit search of std::to_chars gives it, laid out
// positionally: the reference for the shortcut that short exact decimals take.
std::string searched_plain(double v) {
    // The longest shortest-form text is 24 characters, as in -1.7976931348623157e+308, so the
    // buffer is large enough and the error code of to_chars needs no look.
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
    std::string text(buf, end);
    std::string sign;
    if (text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const std::size_t e = text.find('e');
    // stoi accepts the plus sign and the leading zeros, so e+02 gives 2. The value must be finite:
    // inf and nan contain no e, and stoi would then be handed their letters and throw.
    const int exponent = std::stoi(text.substr(e + 1));
    // Digits and exponent are now apart: 123.456 came as 1.23456e+02 and leaves the digits 123456
    // with exponent 2, once the point is erased.
    std::string digits = text.substr(0, e);
    std::erase(digits, '.');
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // The zeros after the point number one less than the size of the exponent: 1.5e-04 has
    // exponent -4, so three zeros precede 15 and the text is 0.00015.
    if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // The number of digits before the point. With exponent 2 it is 3, which splits 123456 into
    // 123.456.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // Too few digits for the whole part are filled up with zeros: 1e+16 has one digit and needs
    // 17, so 16 zeros follow. Zero also ends here, as a single 0 with its sign kept.
    if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0');
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
}

TEST_CASE("float texts: short exact decimals take a shortcut to the same text") {
    std::uint64_t state = 42;
    // Advances the shared state and returns it, so each call gives a new number and the sequence
    // depends on the order of the calls.
    const auto next = [&] { return state = state * 6364136223846793005u + 1442695040888963407u; };
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        const auto r = next();
        // Runs from -1e15 to 1e15 - 1. Both operands stay below 2^53, so the conversion and the
        // subtraction are exact and the result is a whole number.
        const double whole = static_cast<double>(r % 2'000'000'000'000'000) - 1e15;  // around the 10^15 edge
        values.push_back(whole);
        // The shift leaves 24 bits, and scaling by 2^0 down to 2^-39 only changes the exponent, so
        // each value is an exact binary fraction.
        values.push_back(std::ldexp(static_cast<double>(r >> 40), -static_cast<int>(next() % 40)));  // binary fractions
        // Gives 0 to 99.999 in steps of a thousandth. Most of these have no exact binary form,
        // unlike the fractions above, yet their shortest text is short.
        values.push_back(static_cast<double>(r % 100000) / 1000.0);  // short decimals
        // Up to 53 significant bits still fit a double exactly; the scale runs from 2^-90 to
        // 2^-11, which makes values whose exact decimals are long.
        values.push_back(std::ldexp(static_cast<double>(r >> 11), static_cast<int>(next() % 80) - 90));  // 53 bits
    }
    // The powers of two mark limits: from 2^52 on a double has no fractional part, from 2^53 on
    // not every integer is representable, and 2^63 and 2^64 are one past the largest signed and
    // unsigned 64-bit integers.
    for (const double v : {1e15, 1e15 - 1, 1e15 + 2, 999999999999999.9, 0x1p-27, 0x1p-28, 3 * 0x1p-27, 0x1p52,
                           0x1p53, 0x1p63, 0x1p64, 5e-324, 0.0, -0.0, 0.1, 1.0 / 3})
        values.push_back(v);
    for (const double v : values) {
        // Negating each value covers the sign in every layout; for zero it gives both 0 and -0.
        for (const double signed_v : {v, -v}) {
            const std::string plain = orvane::text::plain_float(signed_v);
            const std::string searched = searched_plain(signed_v);
            if (plain != searched) FAIL_TEXT("plain " + plain + " searched " + searched);
        }
    }
}

// ---------------------------------------------------------------- strings

struct EscapeRow {
    // Views of string literals, which live for the whole program. Their length comes from the sv
    // suffix, so an embedded NUL counts as a character.
    std::string_view input;
    std::string_view expected;
};

TEST_CASE("debug strings: quotes, escapes and printable characters") {
    using namespace std::string_view_literals;
    const EscapeRow rows[] = {
        {""sv, R"("")"sv},
        {"plain text, 'single' quotes"sv, R"("plain text, 'single' quotes")"sv},
        {"a\"b"sv, R"("a\"b")"sv},
        {"a\\b"sv, R"("a\\b")"sv},
        {"\n\r\t"sv, R"("\n\r\t")"sv},
        {"a\0b"sv, R"("a\0b")"sv},
        {"\x01\x1b\x7f"sv, R"("\u{1}\u{1b}\u{7f}")"sv},
        {"e\xcc\x81"sv, R"("e\u{301}")"sv},             // U+0301 combining acute (grapheme extend)
        {"\xef\xbe\x9e"sv, R"("\u{ff9e}")"sv},          // U+FF9E, a letter modifier that extends graphemes
        {"a\xe2\x80\x8b"sv "b"sv, R"("a\u{200b}b")"sv},  // U+200B zero width space (format)
        {"\xe2\x80\x8d"sv, R"("\u{200d}")"sv},          // U+200D zero width joiner
        {"\xc2\xa0"sv, R"("\u{a0}")"sv},                // U+00A0 no-break space (space separator)
        {"\xe2\x80\xa8"sv, R"("\u{2028}")"sv},          // U+2028 line separator
        {"\xee\x80\x80"sv, R"("\u{e000}")"sv},          // U+E000 private use
        {"\xcd\xb8"sv, R"("\u{378}")"sv},               // U+0378 unassigned
        {"\xc2\xad"sv, R"("\u{ad}")"sv},                // U+00AD soft hyphen (format)
        {"caf\xc3\xa9"sv, "\"caf\xc3\xa9\""sv},          // é is printable
        {"\xe4\xb8\xad\xe6\x96\x87"sv, "\"\xe4\xb8\xad\xe6\x96\x87\""sv},  // CJK is printable
        {"\xf0\x9f\x98\x80"sv, "\"\xf0\x9f\x98\x80\""sv},  // U+1F600 emoji is printable
        {"\xef\xbf\xbd"sv, "\"\xef\xbf\xbd\""sv},          // a real U+FFFD is printable
        // Ill-formed input: one replacement per maximal ill-formed part.
        {"\xff"sv, R"("\u{fffd}")"sv},
        {"a\x80" "b"sv, R"("a\u{fffd}b")"sv},
        {"\xe4\xb8"sv, R"("\u{fffd}")"sv},                   // cut off at the end
        {"\xe4\xb8" "x"sv, R"("\u{fffd}x")"sv},              // cut off before ASCII
        {"\xc0\x80"sv, R"("\u{fffd}\u{fffd}")"sv},           // overlong NUL
        {"\xed\xa0\x80"sv, R"("\u{fffd}\u{fffd}\u{fffd}")"sv},  // encoded surrogate
        {"\xf4\x90\x80\x80"sv, R"("\u{fffd}\u{fffd}\u{fffd}\u{fffd}")"sv},  // above U+10FFFF
    };
    for (const EscapeRow& row : rows) {
        const std::string got = orvane::text::debug_string(row.input);
        if (got != row.expected) FAIL_TEXT("expected " + std::string(row.expected) + " got " + got);
    }
}

TEST_CASE("debug strings: appending keeps the earlier text") {
    std::string out = "name: ";
    orvane::text::append_debug_string(out, "x\ty");
    // The tab becomes a backslash and a t within the added quotes; the text already in out is
    // neither quoted nor escaped.
    CHECK_EQ(out, std::string(R"(name: "x\ty")"));
}

// ---------------------------------------------------------------- unicode

struct DecodeRow {
    std::string_view bytes;
    // Empty for an ill-formed sequence. A decoded NUL is a value of its own, so the two cannot be
    // confused.
    std::optional<char32_t> code_point;
    // How far pos moves, on failure too, so that a loop over a text always makes progress. For E4
    // B8 followed by z it is 2: the cut-off sequence is passed over and z is left for the next
    // call.
    std::size_t length;
};

TEST_CASE("unicode: next_code_point decodes one sequence and reports ill-formed ones") {
    using namespace std::string_view_literals;
    // After E0 the second byte must be at least A0, so E0 80 80 is ill-formed from its first byte
    // on and has length 1. F0 9F 98 is a correct beginning that lacks its last byte, so all three
    // count as one part.
    const DecodeRow rows[] = {
        {"A"sv, U'A', 1},
        {"\0"sv, U'\0', 1},
        {"\xc3\xa9z"sv, U'\u00e9', 2},
        {"\xe4\xb8\xad"sv, U'\u4e2d', 3},
        {"\xf0\x9f\x98\x80"sv, U'\U0001f600', 4},
        {"\xf4\x8f\xbf\xbf"sv, U'\U0010ffff', 4},
        {"\x80"sv, std::nullopt, 1},
        {"\xc0\xaf"sv, std::nullopt, 1},
        {"\xe0\x80\x80"sv, std::nullopt, 1},
        {"\xe4\xb8"sv, std::nullopt, 2},
        {"\xe4\xb8z"sv, std::nullopt, 2},
        {"\xf0\x9f\x98"sv, std::nullopt, 3},
        {"\xf5\x80\x80\x80"sv, std::nullopt, 1},
    };
    for (const DecodeRow& row : rows) {
        std::size_t pos = 0;
        const auto got = orvane::text::next_code_point(row.bytes, pos);
        CHECK(got == row.code_point);
        CHECK_EQ(pos, row.length);
    }
}

TEST_CASE("unicode: next_code_point starts at the given offset and panics past the end") {
    const std::string_view text = "a\xc3\xa9";
    // Offset 1 is where the two-byte character begins, so decoding it moves pos to 3, the size of
    // the text.
    std::size_t pos = 1;
    CHECK(orvane::text::next_code_point(text, pos) == std::optional<char32_t>(U'\u00e9'));
    CHECK_EQ(pos, std::size_t{3});
    // pos now equals the size, and even that is too far: a caller has to check that bytes remain
    // before each call.
    CHECK_PANICS(orvane::text::next_code_point(text, pos));
}

TEST_CASE("unicode: character properties") {
    struct Row {
        char32_t c;
        bool alphabetic;
        bool printable;
        bool extend;
        bool numeric;
        bool white_space;
    };
    // The properties overlap: U+2160 is both alphabetic and numeric, and U+0301 is printable here
    // although debug strings escape it, so printable alone does not decide about escaping. A plain
    // space is printable while the no-break space is not. The last row lies above the highest code
    // point and has no property at all.
    const Row rows[] = {
        {U'a', true, true, false, false, false},
        {U'Z', true, true, false, false, false},
        {U'_', false, true, false, false, false},
        {U'1', false, true, false, true, false},
        {U' ', false, true, false, false, true},
        {U'\t', false, false, false, false, true},
        {U'\n', false, false, false, false, true},
        {U'\u007f', false, false, false, false, false},
        {U'\u00a0', false, false, false, false, true},    // no-break space
        {U'\u00b2', false, true, false, true, false},     // superscript two (No)
        {U'\u00e9', true, true, false, false, false},
        {U'\u00aa', true, true, false, false, false},     // feminine ordinal indicator, a letter
        {U'\u0663', false, true, false, true, false},     // arabic-indic digit three (Nd)
        {U'\u4e2d', true, true, false, false, false},
        {U'\u2160', true, true, false, true, false},      // roman numeral one, a letter number (Nl)
        {U'\u0301', false, true, true, false, false},
        {U'\u200b', false, false, false, false, false},   // zero width space: not White_Space
        {U'\u2003', false, false, false, false, true},    // em space
        {U'\u3000', false, false, false, false, true},    // ideographic space
        {U'\U0001f600', false, true, false, false, false},
        {char32_t{0x110000}, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        // The cast makes a failure show the number of the code point, which also works for
        // characters that cannot be seen.
        CAPTURE(static_cast<std::uint32_t>(row.c));
        CHECK_EQ(orvane::text::is_alphabetic(row.c), row.alphabetic);
        CHECK_EQ(orvane::text::is_printable(row.c), row.printable);
        CHECK_EQ(orvane::text::is_grapheme_extend(row.c), row.extend);
        CHECK_EQ(orvane::text::is_numeric(row.c), row.numeric);
        CHECK_EQ(orvane::text::is_white_space(row.c), row.white_space);
    }
}

// ---------------------------------------------------------------- debug writer

struct WriterRow {
    const char* what;
    // Run once for each mode, so it must write the same value every time and keep no state between
    // runs.
    std::function<void(DebugWriter&)> write;
    std::string compact;
    std::string pretty;
};

// The limits go through plain_real, so a lower limit of 0 reads 0 and not 0.0. A missing upper
// limit is the bare word unlimited, without quotes.
void bounds_record(DebugWriter& w, double lower, std::optional<double> upper) {
    w.record("Bounds", [&](DebugWriter::Record& r) {
        r.field("lower", [&] { w.plain_real(lower); });
        r.field("upper", [&] {
            if (upper) {
                w.plain_real(*upper);
            } else {
                w.raw("unlimited");
            }
        });
    });
}

void var_id(DebugWriter& w, std::uint32_t id) {
    // Compact this is VarId(0); in pretty mode even a single value gets a line of its own, so the
    // wrapper takes three lines.
    w.wrapper("VarId", [&] { w.integer(id); });
}

const std::vector<WriterRow>& writer_rows() {
    static const std::vector<WriterRow> rows = {
        {"leaves",
         [](DebugWriter& w) {
             w.list([&](DebugWriter::List& l) {
                 l.entry([&] { w.integer(-7); });
                 // The largest unsigned 64-bit value would turn into -1 if it passed through a
                 // signed type on the way.
                 l.entry([&] { w.integer(std::uint64_t{18446744073709551615u}); });
                 // An 8-bit integer is a character type to the standard streams; it has to come
                 // out as the number -128.
                 l.entry([&] { w.integer(std::int8_t{-128}); });
                 l.entry([&] { w.boolean(true); });
                 l.entry([&] { w.boolean(false); });
                 l.entry([&] { w.real(1.0); });
                 // The same value twice, to show the two forms side by side: real keeps the
                 // exponent, and plain_real writes out all 21 digits.
                 l.entry([&] { w.real(1e20); });
                 l.entry([&] { w.plain_real(1e20); });
                 l.entry([&] { w.quoted("a\"\n"); });
                 l.entry([&] { w.raw("Binary"); });
                 l.entry([&] { w.none(); });
             });
         },
         R"([-7, 18446744073709551615, -128, true, false, 1.0, 1e20, 100000000000000000000, "a\"\n", Binary, None])",
         "[\n    -7,\n    18446744073709551615,\n    -128,\n    true,\n    false,\n    1.0,\n    1e20,\n"
         "    100000000000000000000,\n    \"a\\\"\\n\",\n    Binary,\n    None,\n]"},
        {"record", [](DebugWriter& w) { bounds_record(w, 0, std::nullopt); },
         "Bounds { lower: 0, upper: unlimited }", "Bounds {\n    lower: 0,\n    upper: unlimited,\n}"},
        {"record without fields", [](DebugWriter& w) { w.record("Unit", [](DebugWriter::Record&) {}); }, "Unit",
         "Unit"},
        {"wrapper", [](DebugWriter& w) { var_id(w, 0); }, "VarId(0)", "VarId(\n    0,\n)"},
        {"tuple of two", [](DebugWriter& w) {
             w.tuple("Pair", [&](DebugWriter::Tuple& t) {
                 // value returns something that value can be called on again, so the entries of a
                 // tuple can be chained in order.
                 t.value([&] { w.integer(1); }).value([&] { w.quoted("x"); });
             });
         },
         R"(Pair(1, "x"))", "Pair(\n    1,\n    \"x\",\n)"},
        {"variant without values", [](DebugWriter& w) { w.tuple("Min", [](DebugWriter::Tuple&) {}); }, "Min", "Min"},
        {"nested options", [](DebugWriter& w) { w.some([&] { w.some([&] { w.real(0.5); }); }); },
         "Some(Some(0.5))", "Some(\n    Some(\n        0.5,\n    ),\n)"},
        {"empty list", [](DebugWriter& w) { w.list([](DebugWriter::List&) {}); }, "[]", "[]"},
        {"list_of", [](DebugWriter& w) {
             const std::vector<std::uint32_t> ids = {3, 5};
             // The vector is local to this callback, which works because its elements are written
             // before list_of returns.
             w.list_of(ids, [&](std::uint32_t id) { w.integer(id); });
         },
         "[3, 5]", "[\n    3,\n    5,\n]"},
        {"map", [](DebugWriter& w) {
             w.map([&](DebugWriter::Map& m) {
                 // Key and value are written by separate callbacks. A value over several lines,
                 // such as the VarId here, starts on the line of its key, and its closing
                 // parenthesis returns to the indentation of that key.
                 m.entry([&] { w.quoted("x"); }, [&] { var_id(w, 0); });
                 m.entry([&] { w.quoted("y"); }, [&] { var_id(w, 1); });
             });
         },
         R"({"x": VarId(0), "y": VarId(1)})",
         "{\n    \"x\": VarId(\n        0,\n    ),\n    \"y\": VarId(\n        1,\n    ),\n}"},
        {"empty map", [](DebugWriter& w) { w.map([](DebugWriter::Map&) {}); }, "{}", "{}"},
        {"new environment", [](DebugWriter& w) {
             w.record("Environment", [&](DebugWriter::Record& r) {
                 r.field("id", [&] { w.integer(0); });
                 r.field("variables", [&] { w.list([](DebugWriter::List&) {}); });
                 r.field("variables_lookup", [&] { w.map([](DebugWriter::Map&) {}); });
                 r.field("varcount", [&] { var_id(w, 0); });
                 r.field("ghost_vars", [&] { w.list([](DebugWriter::List&) {}); });
             });
         },
         "Environment { id: 0, variables: [], variables_lookup: {}, varcount: VarId(0), ghost_vars: [] }",
         "Environment {\n"
         "    id: 0,\n"
         "    variables: [],\n"
         "    variables_lookup: {},\n"
         "    varcount: VarId(\n"
         "        0,\n"
         "    ),\n"
         "    ghost_vars: [],\n"
         "}"},
        {"compact value inside a pretty one", [](DebugWriter& w) {
             w.wrapper("Share", [&] {
                 // Only the inside of compact stays on one line. The wrapper around it is still
                 // laid out pretty, so the record is indented and followed by a comma.
                 w.compact([&] {
                     w.record("Variable", [&](DebugWriter::Record& r) {
                         r.field("name", [&] { w.quoted("x"); });
                         r.field("vtype", [&] { w.raw("Binary"); });
                         r.field("bounds", [&] { bounds_record(w, 0, 1.0); });
                         r.field("env_id", [&] { w.integer(0); });
                     });
                 });
             });
         },
         R"(Share(Variable { name: "x", vtype: Binary, bounds: Bounds { lower: 0, upper: 1 }, env_id: 0 }))",
         "Share(\n"
         R"(    Variable { name: "x", vtype: Binary, bounds: Bounds { lower: 0, upper: 1 }, env_id: 0 },)"
         "\n)"},
        {"multi-line raw text in a field", [](DebugWriter& w) {
             w.record("Expression", [&](DebugWriter::Record& r) {
                 // Pretty mode indents every line of a raw text to the level of its field, while
                 // compact mode leaves the line breaks as they are and adds nothing.
                 r.field("linear", [&] { w.raw("x\n+ y\n+ z"); });
                 r.field("active", [&] {
                     w.list([&](DebugWriter::List& l) {
                         l.entry([&] { w.boolean(true); });
                         l.entry([&] { w.raw("two\nlines"); });
                     });
                 });
             });
         },
         "Expression { linear: x\n+ y\n+ z, active: [true, two\nlines] }",
         "Expression {\n"
         "    linear: x\n"
         "    + y\n"
         "    + z,\n"
         "    active: [\n"
         "        true,\n"
         "        two\n"
         "        lines,\n"
         "    ],\n"
         "}"},
        {"blank and trailing line breaks in raw text", [](DebugWriter& w) {
             // A blank line is indented like any other and so consists of four spaces. The final
             // line break opens one more line, which holds just the indentation and the comma.
             w.wrapper("T", [&] { w.raw("a\n\nb\n"); });
         },
         "T(a\n\nb\n)", "T(\n    a\n    \n    b\n    ,\n)"},
    };
    return rows;
}

TEST_CASE("debug writer: compact and pretty forms") {
    for (const WriterRow& row : writer_rows()) {
        for (const bool pretty : {false, true}) {
            // The same callback serves both modes, so the two expected texts of a row describe one
            // value and differ in layout alone.
            const std::string got = orvane::text::debug_text(pretty, row.write);
            const std::string& expected = pretty ? row.pretty : row.compact;
            if (got != expected) {
                FAIL_TEXT(std::string(row.what) + (pretty ? " (pretty)" : " (compact)") + ":\nexpected\n" +
                                expected + "\ngot\n" + got);
            }
        }
    }
}

// A record several levels deep: lists of records of variants and wrappers,
// optional fields, flags and floats; every closing line must return to the
// indentation of the line that opened it.
TEST_CASE("debug writer: deeply nested pretty record") {
    const std::string got = orvane::text::debug_text(true, [](DebugWriter& w) {
        w.record("OwnedResult", [&](DebugWriter::Record& r) {
            r.field("sample", [&] {
                w.record("SampleOwned", [&](DebugWriter::Record& s) {
                    s.field("variable_names", [&] {
                        w.list([&](DebugWriter::List& l) {
                            l.entry([&] { w.quoted("x"); });
                            l.entry([&] { w.quoted("y"); });
                        });
                    });
                    s.field("actual", [&] {
                        w.list([&](DebugWriter::List& l) {
                            l.entry([&] { w.wrapper("Binary", [&] { w.integer(1); }); });
                            l.entry([&] { w.wrapper("Real", [&] { w.real(0.5); }); });
                        });
                    });
                    s.field("var_indices", [&] {
                        // The array lives until this callback returns, after list_of has written
                        // it. It also shows that a plain array is accepted where the earlier row
                        // passed a vector.
                        const std::uint32_t ids[] = {0, 1};
                        w.list_of(ids, [&](std::uint32_t id) { var_id(w, id); });
                    });
                });
            });
            r.field("obj_value", [&] { w.some([&] { w.real(2.5); }); });
            r.field("constraint_satisfaction", [&] {
                // A list inside an option adds two levels: the bracket is indented once below
                // Some, and its entries once more.
                w.some([&] { w.list([&](DebugWriter::List& l) { l.entry([&] { w.boolean(true); }); }); });
            });
            r.field("variable_bounds_satisfaction", [&] { w.none(); });
            r.field("feasible", [&] { w.some([&] { w.boolean(true); }); });
        });
    });
    const std::string expected =
        "OwnedResult {\n"
        "    sample: SampleOwned {\n"
        "        variable_names: [\n"
        "            \"x\",\n"
        "            \"y\",\n"
        "        ],\n"
        "        actual: [\n"
        "            Binary(\n"
        "                1,\n"
        "            ),\n"
        "            Real(\n"
        "                0.5,\n"
        "            ),\n"
        "        ],\n"
        "        var_indices: [\n"
        "            VarId(\n"
        "                0,\n"
        "            ),\n"
        "            VarId(\n"
        "                1,\n"
        "            ),\n"
        "        ],\n"
        "    },\n"
        "    obj_value: Some(\n"
        "        2.5,\n"
        "    ),\n"
        "    constraint_satisfaction: Some(\n"
        "        [\n"
        "            true,\n"
        "        ],\n"
        "    ),\n"
        "    variable_bounds_satisfaction: None,\n"
        "    feasible: Some(\n"
        "        true,\n"
        "    ),\n"
        "}";
    CHECK_EQ(got, expected);
}

TEST_CASE("debug writer: appends to the output and reports its mode") {
    std::string out = "error at ";
    // The writer works directly on out, so the text already there stays in front and no separate
    // step fetches the result.
    DebugWriter w(out, true);
    CHECK(w.pretty());
    w.compact([&] {
        CHECK(!w.pretty());
        // Although the writer was made pretty, this has to give VarId(7) on one line. The check
        // after the block then shows that compact puts the former mode back.
        var_id(w, 7);
    });
    CHECK(w.pretty());
    CHECK_EQ(out, std::string("error at VarId(7)"));
    CHECK_EQ(&w.out(), &out);
}

}  // namespace

TEST_CASE("unicode: display width of characters and texts") {
    // A value above the highest code point still counts as one column, so the function has an
    // answer for any char32_t.
    const std::pair<char32_t, std::size_t> characters[] = {
        {U'a', 1},         {U' ', 1},         {U'\u00e9', 1},
        {U'\u0301', 0},    // combining acute accent (Mn)
        {U'\u20dd', 0},    // combining enclosing circle (Me)
        {U'\ufe0f', 0},    // variation selector-16
        {U'\u2714', 1},    // heavy check mark: neutral
        {U'\u2699', 1},    // gear: neutral
        {U'\u274c', 2},    // cross mark: wide
        {U'\u2754', 2},    // white question mark ornament: wide
        {U'\U0001f50e', 2},  // magnifier: wide
        {U'\u4e2d', 2},    {U'\uff21', 2},  // fullwidth A
        {char32_t{0x110000}, 1},
    };
    for (const auto& [c, width] : characters) {
        INFO(static_cast<std::uint32_t>(c));
        CHECK_EQ(orvane::text::display_width(c), width);
    }
    CHECK_EQ(orvane::text::display_width(std::string_view("")), 0u);
    // Two columns for the magnifier, one for the space and one for the letter make 4.
    CHECK_EQ(orvane::text::display_width(std::string_view("\U0001f50e a")), 4u);
    // The variation selector adds nothing and does not widen the gear before it: 1 + 0 + 1 + 1 =
    // 3.
    CHECK_EQ(orvane::text::display_width(std::string_view("\u2699\ufe0f b")), 3u);
    CHECK_EQ(orvane::text::display_width(std::string_view("\u274c p2")), 5u);
    // The accent shares the column of its letter, so two code points, three bytes in UTF-8, take 1
    // column.
    CHECK_EQ(orvane::text::display_width(std::string_view("e\u0301")), 1u);
    // FF can never begin a sequence, and C3 is cut off by the z, which is still counted for
    // itself: 1 + 1 + 1 + 1 = 4.
    CHECK_EQ(orvane::text::display_width(std::string_view("a\xff\xc3z")), 4u);  // each ill-formed part one column
}
