#include "core/text/float_text.hpp"

#include <charconv>
#include <cmath>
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
Decimal shortest_digits(double v) {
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
