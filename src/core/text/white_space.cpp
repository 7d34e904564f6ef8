#include "core/text/white_space.hpp"

#include "core/text/unicode.hpp"

namespace orvane::text {

std::size_t non_ascii_white_space_at(std::string_view text, std::size_t pos) noexcept {
    std::size_t next = pos;
    const auto cp = next_code_point(text, next);
    return cp && is_white_space(*cp) ? next - pos : 0;
}

std::string_view trim_white_space_start(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (const std::size_t n = white_space_at(text, pos)) pos += n;
    return text.substr(pos);
}

std::string_view trim_white_space(std::string_view text) noexcept {
    text = trim_white_space_start(text);
    // ASCII white space at the end is cut from the back; a non-ASCII byte
    // there may end a White_Space character, and since UTF-8 cannot be read
    // backwards safely in ill-formed text, the rest is decoded forwards.
    while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x80 && white_space_at(text, text.size() - 1))
        text.remove_suffix(1);
    if (text.empty() || static_cast<unsigned char>(text.back()) < 0x80) return text;
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const std::size_t n = white_space_at(text, pos)) {
            pos += n;
            continue;
        }
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
        } else {
            (void)next_code_point(text, pos);
        }
        end = pos;
    }
    return text.substr(0, end);
}

std::string_view next_word(std::string_view text, std::size_t& pos) noexcept {
    while (const std::size_t n = white_space_at(text, pos)) pos += n;
    const std::size_t start = pos;
    while (pos < text.size() && white_space_at(text, pos) == 0) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
        } else {
            (void)next_code_point(text, pos);
        }
    }
    return text.substr(start, pos - start);
}

}  // namespace orvane::text
