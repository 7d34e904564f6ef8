// Trimming and splitting text at Unicode White_Space characters.
//
// An ill-formed UTF-8 sequence counts as a character that is not white
// space, so these functions accept any bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvane::text {

/// The byte length of the White_Space character at `pos`, or 0 when the
/// character there is not white space (or `pos` is at the end). O(1).
inline std::size_t white_space_at(std::string_view text, std::size_t pos) noexcept;

/// `text` without its leading White_Space characters. O(length of the run).
[[nodiscard]] std::string_view trim_white_space_start(std::string_view text) noexcept;

/// `text` without White_Space characters at either end. O(length).
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

/// The next word of `text` at or after `pos` (a maximal run of characters
/// that are not White_Space), moving `pos` past it; an empty view when no
/// word is left. O(characters passed).
[[nodiscard]] std::string_view next_word(std::string_view text, std::size_t& pos) noexcept;

/// white_space_at for a byte at `pos` that is not ASCII.
[[nodiscard]] std::size_t non_ascii_white_space_at(std::string_view text, std::size_t pos) noexcept;

[[nodiscard]] inline std::size_t white_space_at(std::string_view text, std::size_t pos) noexcept {
    if (pos >= text.size()) return 0;
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
    return non_ascii_white_space_at(text, pos);
}

}  // namespace orvane::text
