// The two texts of a 64-bit float.
//
// Plain text (display forms, model text, solution tables) is the shortest
// decimal that reads back as the same value, always positional: "0", "-0",
// "2.5", "100000000000000000000", "0.0000001".
//
// Debug text (every float inside a debug record) uses the same digits, keeps
// one fractional digit on whole numbers ("1.0", "-0.0") and switches to
// exponent form ("1e16", "1.5e-5", "-2e20") when the magnitude is at least
// 1e16 or, other than zero, below 1e-4.
//
// Both write "NaN" whatever its sign bit, "inf" and "-inf". The append forms
// allocate nothing beyond the growth of the output string.
#pragma once

#include <string>

namespace orvane::text {

/// Appends the plain text of `v`. O(number of digits written).
void append_plain_float(std::string& out, double v);

/// The plain text of `v`.
[[nodiscard]] std::string plain_float(double v);

/// Appends the debug text of `v`. O(number of digits written).
void append_debug_float(std::string& out, double v);

/// The debug text of `v`.
[[nodiscard]] std::string debug_float(double v);

}  // namespace orvane::text
