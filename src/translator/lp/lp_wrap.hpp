// Breaking long lines of LP text between tokens.
//
// Tokens, from left to right:
//   word      a maximal run of word characters (letters, digits, "_" and
//             other Alphabetic or Numeric characters) not starting with "_"
//   space     one White_Space character
//   operator  one of "(", "*", "+", "-", "[", the white space after it, the
//             run of other characters after that and the one white-space
//             character that ends the run ('+ 2 ', '* y ', '-1 '); it ends
//             early at the end of the text
//   other     any other single character ("^", "]", "/", ".", ":", "_", ...)
// and two joins, because the LP reader joins continuation lines with nothing
// between them, so a break that drops the white space between a coefficient
// and its name would make '2' and 'e5' the number 2e5:
//   - an operator whose run is a number (digits and points) is one token
//     with the token after it ('+ 2 x', '- 0.5 y', '[ 4 x');
//   - a word of digits, one space and a word that starts with a letter are
//     one token (the leading '3 x' of a sum).
//
// Tokens go onto the current line in order. A token longer than the width
// ends the current line (if any) and stands as a piece of its own; any
// other token that would make the current line longer than the width starts
// a new line. Lengths are counted in characters (code points; an ill-formed
// UTF-8 sequence counts as one). Pieces keep their white space, so a piece
// may begin or end with a space, and joined they are the text again. An
// empty text has no piece.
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
