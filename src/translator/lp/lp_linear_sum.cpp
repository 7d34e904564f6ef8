#include "translator/lp/lp_linear_sum.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/text/float_read.hpp"
#include "translator/lp/lp_keyword.hpp"

namespace orvane {
namespace {

constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_name_char(char c) noexcept { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

/// Reads the number that starts at `p` (a digit or a point) as the
/// tokenizer does: the run of digits and points, then an exponent when "e"
/// or "E", an optional sign and a digit follow (lp_number_end), converted
/// as read_unsigned_decimal converts the run. Leaves `p` after the run;
/// false when the run is no decimal or its value is not finite.
bool read_number(const char*& p, const char* end, double& value) {
    const char* const start = p;
    std::uint64_t whole = 0;  // the first 19 digits, for the exact case
    std::size_t digits = 0;
    std::size_t points = 0;
    std::int64_t fraction_digits = 0;
    for (; p < end; ++p) {
        const char c = *p;
        if (is_ascii_digit(c)) {
            if (++digits <= 19) {
                whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
                fraction_digits += static_cast<std::int64_t>(points);
            }
        } else if (c == '.') {
            ++points;
        } else {
            break;
        }
    }
    std::int64_t exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        const bool negative = q < end && *q == '-';
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (q < end && is_ascii_digit(*q)) {
            for (; q < end && is_ascii_digit(*q); ++q) exponent = std::min<std::int64_t>(exponent * 10 + (*q - '0'), 1'000'000'000);
            if (negative) exponent = -exponent;
            p = q;
        }
    }
    if (digits == 0 || points > 1) return false;
    std::optional<double> read;
    if (digits <= 19) read = text::exact_decimal(whole, exponent - fraction_digits);
    if (!read) read = text::read_unsigned_decimal(std::string_view(start, static_cast<std::size_t>(p - start)));
    if (!read || !std::isfinite(*read)) return false;
    value = *read;
    return true;
}

}  // namespace

bool read_lp_linear_sum(std::string_view text, LpLinearSum& out) {
    out.terms.clear();
    out.constant = 0.0;
    const char* p = text.data();
    const char* const end = p + text.size();
    const auto skip_spaces = [&] {
        while (p < end && *p == ' ') ++p;
    };
    double op = 1.0;  // the operator before the term: + or -
    for (;;) {
        skip_spaces();
        double sign = op;
        if (p < end && (*p == '+' || *p == '-')) {
            if (*p == '-') sign = -sign;
            ++p;
            skip_spaces();
        }
        bool has_number = false;
        bool star = false;
        double number = 1.0;
        if (p < end && (is_ascii_digit(*p) || *p == '.')) {
            if (!read_number(p, end, number)) return false;
            has_number = true;
            skip_spaces();
            if (p < end && *p == '*') {
                star = true;
                ++p;
                skip_spaces();
            }
        }
        if (p < end && is_ascii_letter(*p)) {
            const char* const start = p;
            while (p < end && is_name_char(*p)) ++p;
            // A non-ASCII character may continue the name: the tokenizer decides.
            if (p < end && static_cast<unsigned char>(*p) >= 0x80) return false;
            const std::string_view name(start, static_cast<std::size_t>(p - start));
            if (is_lp_number_word(name)) return false;
            out.terms.push_back(LpLinearTerm{name, sign * number});
        } else {
            // A term without a name is a constant: a number not followed by "*".
            if (!has_number || star) return false;
            const double value = sign * number;
            if (value != 0.0) out.constant += value;
        }
        skip_spaces();
        if (p == end) return true;
        if (*p != '+' && *p != '-') return false;
        op = *p == '-' ? -1.0 : 1.0;
        ++p;
    }
}

}  // namespace orvane
