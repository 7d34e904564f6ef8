// Bounds lines of LP text and their values.
//
// A line is split at White_Space into words; these shapes are read, all
// others give nothing (and are skipped by the reader):
//
//   n free, free n   both sides unbounded     (exactly two words)
//   n <= up          the upper side           (three words)
//   lo <= n          the lower side           (three words, lo a number
//                                             that starts with no letter)
//   n >= lo          the lower side           (three words)
//   n = v            both sides v             (three words)
//   lo <= n <= up    both sides               (five words)
//
// A line names only the sides it sets; the reader keeps the other side of
// the variable as it was. 'freedom >= 0' is the shape 'n >= lo'. In
// 'inf <= x' the first word could name a variable, and it does: the line is
// read as 'n <= up', as are lines whose first word is no number.
//
// A value (parse_lp_bound_value) is unbounded when the word is exactly
// "inf", "-inf", "infinity" or "-infinity"; otherwise the float the standard
// syntax reads ('+inf' and 'Inf' are the float +inf, 'nan' NaN); a word that
// is no number is unbounded too.
#pragma once

#include <optional>
#include <string_view>

#include "core/variable/bounds.hpp"

namespace orvane {

struct LpBoundsLine {
    std::string_view name;       ///< a view into the line
    std::optional<Bound> lower;  ///< the lower side the line sets, if it names it
    std::optional<Bound> upper;  ///< the upper side the line sets, if it names it
};

/// The bounds `line` states, or nothing for a line of no known shape. O(length of the line).
[[nodiscard]] std::optional<LpBoundsLine> read_lp_bounds_line(std::string_view line);

/// The value of one word of a bounds line. O(length of the word).
[[nodiscard]] Bound parse_lp_bound_value(std::string_view word);

}  // namespace orvane
