#include "core/text/float_text.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/panic.hpp"

namespace orvane::text {
namespace {

/// A finite value as its shortest round-trip digits: ±d.ddd × 10^exponent.
struct Decimal {
    bool negative = false;
    char digits[24] = {};  ///< No leading zeros except for the value zero ("0"); no trailing zeros.
    int count = 0;
    int exponent = 0;

    [[nodiscard]] std::string_view all() const noexcept { return {digits, static_cast<std::size_t>(count)}; }
};

// std::to_chars in scientific form already picks the shortest digits that
// round-trip (closest to the value on ties); only the layout is ours.
Decimal shortest_digits_searched(double v) {
    char buf[40];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc{}) [[unlikely]] panic("float text: to_chars failed for a finite value");

    Decimal d;
    const char* p = buf;
    if (p != end && *p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.') continue;
        if (d.count == static_cast<int>(sizeof d.digits)) [[unlikely]] panic("float text: too many digits");
        d.digits[d.count++] = *p;
    }
    if (p == end || d.count == 0) [[unlikely]] panic("float text: no exponent in scientific form");
    ++p;  // 'e'
    if (p != end && *p == '+') ++p;
    const auto parsed = std::from_chars(p, end, d.exponent);
    if (parsed.ec != std::errc{} || parsed.ptr != end) [[unlikely]] panic("float text: malformed exponent");
    return d;
}

/// |v| = n * 10^-k with n below 10^15, when such n and k exist: whole
/// numbers below 10^15 and short binary fractions (0.5, 123.375). A decimal
/// of at most 15 significant digits survives the trip through a double
/// (DBL_DIG), so no other decimal of that length names the same double: the
/// digits of n are the shortest digits of v, found with a few integer
/// operations instead of a digit search. For k > 0, n does not end in 0.
struct ShortDecimal {
    std::uint64_t n;
    int k;
};

std::optional<ShortDecimal> exact_short_decimal(double v) {
    constexpr std::uint64_t kLimit = 1'000'000'000'000'000;  // 10^15
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0 || biased == 0x7FF) return std::nullopt;  // zero, subnormal, inf, NaN
    std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    int e = biased - 1075;  // |v| = m * 2^e
    const int zeros = std::countr_zero(m);
    m >>= zeros;
    e += zeros;
    std::uint64_t n = 0;
    if (e >= 0) {
        if (e >= 64 - static_cast<int>(std::bit_width(m))) return std::nullopt;
        n = m << e;
    } else {
        if (-e > 27) return std::nullopt;  // 5^27 < 2^63
        std::uint64_t five = 1;
        for (int i = 0; i < -e; ++i) five *= 5;
        if (__builtin_mul_overflow(m, five, &n)) return std::nullopt;
    }
    if (n >= kLimit) return std::nullopt;
    return ShortDecimal{n, e >= 0 ? 0 : -e};
}

/// The digits of a short decimal in scientific form.
Decimal digits_of(ShortDecimal s, bool negative) {
    Decimal d;
    d.negative = negative;
    const auto [end, ec] = std::to_chars(d.digits, d.digits + sizeof d.digits, s.n);
    if (ec != std::errc{}) [[unlikely]] panic("float text: to_chars failed for an integer");
    int length = static_cast<int>(end - d.digits);
    d.exponent = length - 1 - s.k;
    while (length > 1 && d.digits[length - 1] == '0') --length;
    d.count = length;
    return d;
}

/// The plain text of a short decimal, written in one piece.
void append_plain_short(std::string& out, ShortDecimal s, bool negative) {
    char buf[64];  // "-0." + 26 zeros + 15 digits at most
    char* p = buf;
    if (negative) *p++ = '-';
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, s.n).ptr;
    const auto length = static_cast<int>(end - digits);
    if (s.k == 0) {
        p = std::copy(digits, end, p);
    } else if (length > s.k) {
        p = std::copy(digits, end - s.k, p);
        *p++ = '.';
        p = std::copy(end - s.k, end, p);
    } else {
        *p++ = '0';
        *p++ = '.';
        p = std::fill_n(p, s.k - length, '0');
        p = std::copy(digits, end, p);
    }
    out.append(buf, p);
}

Decimal shortest_digits(double v) {
    if (const auto s = exact_short_decimal(v)) return digits_of(*s, std::signbit(v));
    return shortest_digits_searched(v);
}

/// Writes "NaN", "inf" or "-inf" and returns true when `v` is not finite.
bool append_non_finite(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

/// Positional layout; whole numbers get ".0" when `keep_fraction` is set.
void append_positional(std::string& out, const Decimal& d, bool keep_fraction) {
    if (d.negative) out += '-';
    const std::string_view digits = d.all();
    const auto count = static_cast<std::size_t>(d.count);
    if (d.exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += digits;
        return;
    }
    const auto whole = static_cast<std::size_t>(d.exponent) + 1;
    if (count <= whole) {
        out += digits;
        out.append(whole - count, '0');
        if (keep_fraction) out += ".0";
        return;
    }
    out += digits.substr(0, whole);
    out += '.';
    out += digits.substr(whole);
}

/// Exponent layout: "d", ".ddd" only when there are more digits, "e", exponent.
void append_exponent(std::string& out, const Decimal& d) {
    if (d.negative) out += '-';
    const std::string_view digits = d.all();
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    char buf[8];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d.exponent);
    if (ec != std::errc{}) [[unlikely]] panic("float text: exponent does not fit");
    out.append(buf, end);
}

}  // namespace

void append_plain_float(std::string& out, double v) {
    if (const auto s = exact_short_decimal(v)) return append_plain_short(out, *s, std::signbit(v));
    if (append_non_finite(out, v)) return;
    append_positional(out, shortest_digits(v), false);
}

std::string plain_float(double v) {
    std::string out;
    append_plain_float(out, v);
    return out;
}

void append_debug_float(std::string& out, double v) {
    if (append_non_finite(out, v)) return;
    const double magnitude = std::fabs(v);
    const bool exponent_form = magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16);
    const Decimal d = shortest_digits(v);
    if (exponent_form) {
        append_exponent(out, d);
    } else {
        append_positional(out, d, true);
    }
}

std::string debug_float(double v) {
    std::string out;
    append_debug_float(out, v);
    return out;
}

}  // namespace orvane::text
