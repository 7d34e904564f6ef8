// The cells of the solution tables: value texts for a target width, and the
// padding and cutting of texts by characters.
//
// Widths count characters (code points; an ill-formed UTF-8 part counts as
// one), never bytes. A width or precision above 65535 cannot be formatted:
// every function that pads or formats to one fails with internal_panic
// "Formatting argument out of range", whatever the text.
//
//   format_int_cell(12345, 5)     "12345"      (fits: unpadded)
//   format_int_cell(123456, 5)    "1.23456e5"  (scientific, trailing zeros dropped)
//   format_count_cell(1000000, 5) "  1e6"      (scientific, right-aligned to 5)
//   format_float_cell(0.25, 5)    "0.25"       ("0.250" trimmed)
//   format_float_cell(1234.5, 5)  "1.2e3"
//   format_float_cell(NaN, 5)     "  NaN"
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/solution/solution_error.hpp"

namespace orvane::table {

/// The widest width or precision that formatting takes.
inline constexpr std::uint64_t kMaxFormatWidth = 65535;

/// Appends `text` right-aligned to `width` characters (a longer text is
/// kept whole). A width above kMaxFormatWidth: formatting_out_of_range, and
/// `out` is unchanged. O(width + bytes).
std::expected<void, SolutionError> append_padded(std::string& out, std::string_view text, std::uint64_t width);
/// `text` right-aligned to `width`; fails as append_padded.
[[nodiscard]] std::expected<std::string, SolutionError> padded(std::string_view text, std::uint64_t width);

/// The first `n` characters of `text` (all of it when it is shorter). O(bytes kept).
[[nodiscard]] std::string_view cut_chars(std::string_view text, std::uint64_t n);

/// The decimal text of `v` when it has at most `width` characters, unpadded;
/// otherwise the scientific text right-aligned to `width`. O(digits).
[[nodiscard]] std::expected<std::string, SolutionError> format_int_cell(std::int64_t v, std::uint64_t width);
/// The same for a count.
[[nodiscard]] std::expected<std::string, SolutionError> format_count_cell(std::uint64_t v, std::uint64_t width);

/// With c the characters of `x` rounded to a whole number: when c <= width - 2,
/// `x` with width - c - 1 decimals, right-aligned to `width`, then
/// trim_float_zeros; otherwise `x` in scientific form with width - 4 mantissa
/// decimals, right-aligned to `width`. Correctly rounded, ties to even;
/// "NaN", "inf", "-inf". A width above kMaxFormatWidth, or below 4 in the
/// scientific branch: formatting_out_of_range. O(width).
[[nodiscard]] std::expected<std::string, SolutionError> format_float_cell(double x, std::uint64_t width);

/// Drops the trailing zeros of a text that holds "." and no "e", keeping the
/// one right after "."; other texts stay. O(length).
void trim_float_zeros(std::string& text);

}  // namespace orvane::table
