// Unicode helpers for the text forms: UTF-8 decoding and the character
// properties that names and debug strings depend on. Properties come from
// ICU, so they follow its Unicode version.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::text {

/// Decodes the UTF-8 sequence that starts at byte `pos` of `text` and moves
/// `pos` past it. An ill-formed sequence (stray trail byte, overlong form,
/// surrogate, value above U+10FFFF, cut-off sequence) yields nothing and moves
/// `pos` past its maximal ill-formed part, at least one byte. Panics when
/// `pos` is not below `text.size()`. O(1).
[[nodiscard]] std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

/// Whether `text` is well-formed UTF-8 throughout (the sequences
/// next_code_point accepts). O(length), eight ASCII bytes at a time.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

/// The number of characters of `text`: code points, each ill-formed part
/// counting as one (as its U+FFFD would). O(bytes).
[[nodiscard]] std::size_t code_point_count(std::string_view text);

/// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF
/// appends U+FFFD instead. O(1).
void append_utf8(std::string& out, char32_t c);

/// Whether `c` has the Alphabetic property (false outside the code space).
[[nodiscard]] bool is_alphabetic(char32_t c) noexcept;

/// Whether `c` is numeric: general category Nd, Nl or No (digits of every
/// script, Roman numerals, fractions, superscripts and the like).
[[nodiscard]] bool is_numeric(char32_t c) noexcept;

/// Whether `c` has the White_Space property (false outside the code space).
[[nodiscard]] bool is_white_space(char32_t c) noexcept;

/// Whether `c` has the Grapheme_Extend property (combining marks and the like).
[[nodiscard]] bool is_grapheme_extend(char32_t c) noexcept;

/// The number of terminal columns `c` takes: 2 for East Asian Wide and
/// Fullwidth characters, 0 for combining marks (general category Mn or Me,
/// which covers the variation selectors such as U+FE0F), 1 for the rest.
[[nodiscard]] std::size_t display_width(char32_t c) noexcept;

/// The number of terminal columns of `text`: the sum over its characters,
/// each ill-formed part counting as one column (as its U+FFFD would). O(bytes).
[[nodiscard]] std::size_t display_width(std::string_view text);

/// Whether `c` may appear unescaped in a debug string: not a control, format,
/// surrogate, private-use, unassigned, line- or paragraph-separator
/// character, and not a space separator other than U+0020.
[[nodiscard]] bool is_printable(char32_t c) noexcept;

}  // namespace orvane::text
