// Breaking long lines of LP text between tokens.
//
// A line is broken only at a blank (ASCII white space, what LP readers take
// between tokens) that stands between two whole tokens: no number, name or
// sign is ever parted from itself ('2.5', 'p,q', '-1').
//
// Tokens, from left to right:
//   word      a maximal run of word characters (letters, digits, "_" and
//             other Alphabetic or Numeric characters) not starting with "_"
//   space     one blank
//   operator  one of "(", "*", "+", "-", "[", the blanks after it, the run
//             of other characters after that and the one blank that ends
//             the run ('+ 2 ', '* y ', '-1 '); it ends early at the end of
//             the text
//   other     any other single character ("^", "]", "/", ".", ":", "_", ...)
// and two joins, which keep a coefficient on the line of the name it
// multiplies:
//   - an operator whose run is a number (digits and points) is one token
//     with the token after it ('+ 2 x', '- 0.5 y', '[ 4 x');
//   - a word of digits, one space and a word that starts with a letter are
//     one token (the leading '3 x' of a sum).
// A whole token is a token together with the tokens after it up to the
// next blank ('2' '.' '5 x' is the whole token '2.5 x').
//
// Whole tokens go onto the current line in order. One longer than the width
// ends the current line (if any) and stands as a piece of its own; any
// other that would make the current line longer than the width starts a
// new line. Lengths are counted in characters (code points; an ill-formed
// UTF-8 sequence counts as one). Pieces keep their blanks, so a piece may
// begin or end with one, and joined they are the text again. An empty text
// has no piece.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

/// The pieces of `text` at `width`, views into `text`. O(length of the text).
[[nodiscard]] std::vector<std::string_view> wrap_lp_line(std::string_view text, std::size_t width);

/// Appends a space, the piece and "\n" for each piece of `text` at `width`.
/// Asks for interrupts after each piece: false when told to stop, `out`
/// then holding a part of the pieces (util/interrupt.hpp). O(length of the text).
bool append_wrapped_lp_line(std::string& out, std::string_view text, std::size_t width);

}  // namespace orvane
