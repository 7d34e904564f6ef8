// Reading decimal numbers as 64-bit floats.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::text {

/// Reads an unsigned decimal number: digits with at most one point and at
/// least one digit ('7', '1.', '.5', '007'), then optionally an exponent ('e'
/// or 'E', an optional sign, at least one digit). Returns the nearest 64-bit
/// float; a value too large for a float is inf and one too small is 0, as
/// Python's `float()` reads them. Any other text is nothing. O(length).
[[nodiscard]] std::optional<double> read_unsigned_decimal(std::string_view text);

/// The nearest double to `whole` times 10^`scale` when that is exact to
/// compute (whole at most 2^53, |scale| at most 22: one IEEE rounding), else
/// nothing. O(1).
[[nodiscard]] std::optional<double> exact_decimal(std::uint64_t whole, std::int64_t scale) noexcept;

/// Reads a float in the standard syntax: an optional "+" or "-", then an
/// unsigned decimal as read_unsigned_decimal reads it or one of the words
/// "inf", "infinity" and "nan" in any letter case. Nothing else is accepted
/// (no white space, no hexadecimal). "-0" is -0.0. O(length).
[[nodiscard]] std::optional<double> read_float(std::string_view text);

}  // namespace orvane::text
