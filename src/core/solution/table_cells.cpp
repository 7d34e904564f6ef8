#include "core/solution/table_cells.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>

#include "core/text/unicode.hpp"

namespace orvane::table {
namespace {

/// "NaN", "inf" or "-inf" for a value that has no digits; empty otherwise.
std::string_view non_finite_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    return {};
}

/// `x` with `precision` decimals (fixed notation, exact, ties to even).
std::string fixed_text(double x, std::uint64_t precision) {
    if (const auto special = non_finite_text(x); !special.empty()) return std::string(special);
    // Sign, up to 309 whole digits, the point and the decimals.
    std::string buf(precision + 320, '\0');
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed,
                                         static_cast<int>(precision));
    (void)ec;  // the buffer holds every fixed text of this precision
    buf.resize(static_cast<std::size_t>(end - buf.data()));
    return buf;
}

/// `x` in scientific form with `precision` mantissa decimals: "1.2e3", "-5e-7".
std::string scientific_text(double x, std::uint64_t precision) {
    if (const auto special = non_finite_text(x); !special.empty()) return std::string(special);
    std::string buf(precision + 32, '\0');
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::scientific,
                                         static_cast<int>(precision));
    (void)ec;  // the buffer holds every scientific text of this precision
    buf.resize(static_cast<std::size_t>(end - buf.data()));
    // to_chars writes the exponent as "e+03" / "e-07": keep the minus, drop
    // the plus and the leading zeros.
    const std::size_t e = buf.find('e');
    std::string out = buf.substr(0, e + 1);
    std::size_t pos = e + 1;
    if (buf[pos] == '-') out += '-';
    if (buf[pos] == '-' || buf[pos] == '+') ++pos;
    while (pos + 1 < buf.size() && buf[pos] == '0') ++pos;
    out.append(buf, pos);
    return out;
}

/// The scientific text of an integer of the magnitude `magnitude`: the
/// first digit, "." and the other digits without trailing zeros when any
/// remain, "e" and the exponent.
std::string integer_scientific(bool negative, std::uint64_t magnitude) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
    (void)ec;  // 24 characters hold every 64-bit value
    const std::string_view all(digits, static_cast<std::size_t>(end - digits));
    std::string_view rest = all.substr(1);
    while (!rest.empty() && rest.back() == '0') rest.remove_suffix(1);
    std::string out;
    if (negative) out += '-';
    out += all.front();
    if (!rest.empty()) {
        out += '.';
        out += rest;
    }
    out += 'e';
    out += std::to_string(all.size() - 1);
    return out;
}

std::expected<std::string, SolutionError> integer_cell(bool negative, std::uint64_t magnitude,
                                                       std::uint64_t width) {
    std::string decimal;
    if (negative) decimal += '-';
    decimal += std::to_string(magnitude);
    if (decimal.size() <= width) return decimal;
    return padded(integer_scientific(negative, magnitude), width);
}

}  // namespace

std::expected<void, SolutionError> append_padded(std::string& out, std::string_view text, std::uint64_t width) {
    if (width > kMaxFormatWidth) [[unlikely]]
        return std::unexpected(solution_error::formatting_out_of_range());
    const std::size_t chars = text::code_point_count(text);
    if (chars < width) out.append(static_cast<std::size_t>(width) - chars, ' ');
    out += text;
    return {};
}

std::expected<std::string, SolutionError> padded(std::string_view text, std::uint64_t width) {
    std::string out;
    if (auto ok = append_padded(out, text, width); !ok) return std::unexpected(std::move(ok.error()));
    return out;
}

std::string_view cut_chars(std::string_view text, std::uint64_t n) {
    std::size_t pos = 0;
    for (std::uint64_t kept = 0; kept < n && pos < text.size(); ++kept) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) [[likely]]
            ++pos;
        else
            static_cast<void>(text::next_code_point(text, pos));
    }
    return text.substr(0, pos);
}

std::expected<std::string, SolutionError> format_int_cell(std::int64_t v, std::uint64_t width) {
    // The magnitude in unsigned arithmetic: -INT64_MIN does not fit a signed value.
    const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return integer_cell(v < 0, magnitude, width);
}

std::expected<std::string, SolutionError> format_count_cell(std::uint64_t v, std::uint64_t width) {
    return integer_cell(false, v, width);
}

std::expected<std::string, SolutionError> format_float_cell(double x, std::uint64_t width) {
    if (width > kMaxFormatWidth) [[unlikely]]
        return std::unexpected(solution_error::formatting_out_of_range());
    const std::uint64_t whole_chars = fixed_text(x, 0).size();  // ASCII only
    if (whole_chars + 2 <= width) {
        auto cell = padded(fixed_text(x, width - whole_chars - 1), width);
        if (cell) trim_float_zeros(*cell);
        return cell;
    }
    if (width < 4) [[unlikely]]
        return std::unexpected(solution_error::formatting_out_of_range());
    return padded(scientific_text(x, width - 4), width);
}

void trim_float_zeros(std::string& text) {
    const std::size_t point = text.find('.');
    if (point == std::string::npos || text.find('e') != std::string::npos) return;
    std::size_t end = text.size();
    while (end > point + 2 && text[end - 1] == '0') --end;
    text.resize(end);
}

}  // namespace orvane::table
