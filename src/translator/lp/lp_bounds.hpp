// Bounds lines of LP text and their values.
//
// A line is cut into words at White_Space and around each run of "<", ">"
// and "=" (so 'x<=4' is three words, like 'x <= 4'). These shapes are read,
// every other line is refused with "malformed bounds line: {line}":
//
//   n free, free n     both sides unbounded ("free" in any letter case)
//   n <= up, lo <= n   one side
//   n >= lo, up >= n   one side
//   n = v, v = n       both sides v
//   lo <= n <= up      both sides
//   up >= n >= lo      both sides
//
// A sign may stand apart from its value: '- inf' and '+ 3' are one word,
// as '-inf' and '+3' are. In the three-word shapes the first word is the
// value when it is a number that starts with no letter ('-inf', '2.5', not
// 'inf'), and the name otherwise: in 'inf <= 5' the first word could name a
// variable, and it does. A line names only the sides it sets; the reader
// keeps the other side of the variable as it was. 'freedom >= 0' is the
// shape 'n >= lo'.
//
// A value (parse_lp_bound_value) is unbounded when the word is exactly
// "inf", "-inf", "infinity" or "-infinity"; otherwise the float the standard
// syntax reads ('+inf' and 'Inf' are the float +inf, 'nan' NaN). A word that
// is no number refuses its line.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "core/variable/bounds.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

struct LpBoundsLine {
    std::string_view name;       ///< a view into the line
    std::optional<Bound> lower;  ///< the lower side the line sets, if it names it
    std::optional<Bound> upper;  ///< the upper side the line sets, if it names it
};

/// The bounds `line` states. Fails with "malformed bounds line: {line}". O(length of the line).
[[nodiscard]] std::expected<LpBoundsLine, TranslationErr> read_lp_bounds_line(std::string_view line);

/// The value of one word of a bounds line, or nothing when it is no number. O(length of the word).
[[nodiscard]] std::optional<Bound> parse_lp_bound_value(std::string_view word);

/// The float that `text` states by the standard syntax (text/float_read.hpp),
/// White_Space allowed between a leading sign and the rest ('- 3' is -3): a
/// constraint's right-hand side. O(length of the text).
[[nodiscard]] std::optional<double> read_lp_float(std::string_view text);

}  // namespace orvane
