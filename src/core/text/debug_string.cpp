/*
 * Quotes and escapes a UTF-8 text in one pass. Characters that need no escape are not copied one
 * by one: they collect in a run that is appended in bulk when an escape or the end of the text is
 * reached.
 */
#include "core/text/debug_string.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include "core/text/unicode.hpp"

namespace orvane::text {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

/// Whether an ASCII byte goes out as it is.
constexpr bool plain_ascii(unsigned char b) noexcept { return b >= 0x20 && b < 0x7F && b != '"' && b != '\\'; }

void append_unicode_escape(std::string& out, char32_t c) {
    char hex[8];
    const auto [end, ec] = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(c), 16);
    (void)ec;  // eight hex digits hold every 32-bit value
    out += "\\u{";
    out.append(hex, end);
    out += '}';
}

void append_ascii_escape(std::string& out, unsigned char b) {
    switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default: append_unicode_escape(out, b); break;
    }
}

}  // namespace

void append_debug_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied, all of which go out unchanged
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            ++pos;
            if (plain_ascii(b)) continue;
            // The pending run must go out before the escape to keep the order. For a, line feed,
            // b: "a" is copied, then the escape, and b waits for the final append.
            out.append(text, run, start - run);
            append_ascii_escape(out, b);
        } else {
            const std::optional<char32_t> c = next_code_point(text, pos);
            if (c && is_printable(*c) && !is_grapheme_extend(*c)) continue;
            out.append(text, run, start - run);
            // An absent code point marks ill-formed input, which is shown as the escape for U+FFFD
            // instead of copying its bytes.
            append_unicode_escape(out, c.value_or(replacement_character));
        }
        // Reached only after an escape; the next run starts behind the escaped bytes, so they are
        // not copied as well.
        run = pos;
    }
    out.append(text, run, text.size() - run);
    out += '"';
}

std::string debug_string(std::string_view text) {
    std::string out;
    append_debug_string(out, text);
    return out;
}

}  // namespace orvane::text
