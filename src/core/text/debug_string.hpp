// The quoted form of a text inside debug records.
//
// The text stands between double quotes; a backslash goes before '"' and
// '\'; line feed, carriage return, tab and NUL are written \n, \r, \t and \0;
// every other character that is not printable (see is_printable), and every
// grapheme-extending character, is written \u{hex} in lower-case hex without
// leading zeros ("\u{7f}", "\u{301}"). Input is UTF-8; each ill-formed part
// of it is written as "\u{fffd}".
#pragma once

#include <string>
#include <string_view>

namespace orvane::text {

/// Appends the quoted, escaped form of `text`. O(bytes of `text`).
void append_debug_string(std::string& out, std::string_view text);

/// The quoted, escaped form of `text`.
[[nodiscard]] std::string debug_string(std::string_view text);

}  // namespace orvane::text
