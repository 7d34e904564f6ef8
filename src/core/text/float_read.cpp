#include "core/text/float_read.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace orvane::text {
namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

/// Whether `text` is `word` (lower-case ASCII) in any letter case.
constexpr bool equals_ignoring_case(std::string_view text, std::string_view word) noexcept {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((text[i] | 0x20) != word[i]) return false;
    return true;
}

/// The decimal exponent of the leading digit when the mantissa has no
/// exponent attached: 0 for '1', 2 for '123', -1 for '0.5', -3 for '.00123'.
/// Only called for a mantissa holding a non-zero digit.
std::int64_t leading_digit_exponent(std::string_view mantissa) {
    const std::size_t point = mantissa.find('.');
    const std::size_t first = mantissa.find_first_of("123456789");
    const std::size_t whole_end = point == std::string_view::npos ? mantissa.size() : point;
    if (first < whole_end) return static_cast<std::int64_t>(whole_end - first) - 1;
    return -static_cast<std::int64_t>(first - whole_end);
}

/// The exponent's value, saturated far beyond any float's range.
std::int64_t saturated_exponent(std::string_view digits, bool negative) {
    constexpr std::int64_t cap = 1'000'000'000;
    std::int64_t v = 0;
    for (const char c : digits) v = std::min<std::int64_t>(cap, v * 10 + (c - '0'));
    return negative ? -v : v;
}

/// 10^0 to 10^22, each exact in a double.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

std::optional<double> exact_decimal(std::uint64_t whole, std::int64_t scale) noexcept {
    // An integer up to 2^53 and a power of ten up to 10^22 are exact in a
    // double; one rounding, IEEE's, gives the nearest double to their
    // product or quotient, as reading the decimal text would.
    if (whole > (std::uint64_t{1} << 53) || scale < -22 || scale > 22) return std::nullopt;
    const double m = static_cast<double>(whole);
    return scale >= 0 ? m * kPowersOfTen[scale] : m / kPowersOfTen[-scale];
}

std::optional<double> read_unsigned_decimal(std::string_view text) {
    std::size_t i = 0;
    std::size_t digits = 0;
    std::size_t points = 0;
    // The digits as an integer while they fit (19 digits), and the number of
    // them after the point: for the exact case below.
    std::uint64_t whole = 0;
    std::int64_t fraction_digits = 0;
    for (; i < text.size() && (is_digit(text[i]) || text[i] == '.'); ++i) {
        if (text[i] == '.') {
            ++points;
            continue;
        }
        if (++digits <= 19) {
            whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
            fraction_digits += points;
        }
    }
    if (digits == 0 || points > 1) return std::nullopt;
    const std::string_view mantissa = text.substr(0, i);
    std::int64_t exponent = 0;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        const std::size_t start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        if (i == start || i != text.size()) return std::nullopt;
        exponent = saturated_exponent(text.substr(start), negative);
    }

    if (digits <= 19) {
        if (const auto exact = exact_decimal(whole, exponent - fraction_digits)) return exact;
    }

    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (end != text.data() + text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; the text was far from 1 one way or the other.
        return leading_digit_exponent(mantissa) + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

std::optional<double> read_float(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::optional<double> magnitude;
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
        magnitude = std::numeric_limits<double>::infinity();
    else if (equals_ignoring_case(text, "nan"))
        magnitude = std::numeric_limits<double>::quiet_NaN();
    else
        magnitude = read_unsigned_decimal(text);
    if (!magnitude) return std::nullopt;
    return negative ? -*magnitude : *magnitude;
}

}  // namespace orvane::text
