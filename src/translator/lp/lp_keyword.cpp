/*
 * Compares keyword and text in step, without a lower-cased copy; the number-word test adds the
 * whole-word condition to that prefix match.
 */
#include "translator/lp/lp_keyword.hpp"

#include "core/text/white_space.hpp"

namespace orvane {

std::size_t lp_keyword_length(std::string_view text, std::string_view keyword) noexcept {
    std::size_t pos = 0;
    for (const char k : keyword) {
        if (k == ' ') {
            // At least one white-space character is required: "subjectto" gives 0 for "subject
            // to".
            const std::size_t run = pos;
            while (const std::size_t n = text::white_space_at(text, pos)) pos += n;
            if (pos == run) return 0;
            continue;
        }
        if (pos >= text.size()) return 0;
        const char c = text[pos];
        // Only letters are folded: 0x20 set on a carriage return (0x0D) would give '-'.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if ((letter ? static_cast<char>(c | 0x20) : c) != k) return 0;
        ++pos;
    }
    return pos;
}

// Equal sizes rule out mere prefixes: "info" starts with "inf" but is no number word.
bool is_lp_number_word(std::string_view text) noexcept {
    for (const std::string_view word : kLpNumberWords)
        if (text.size() == word.size() && lp_keyword_length(text, word) == word.size()) return true;
    return false;
}

}  // namespace orvane
