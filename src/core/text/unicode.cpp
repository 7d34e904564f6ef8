/*
 * Decodes, checks, counts and encodes UTF-8, and answers character property questions from ICU's
 * tables. next_code_point is the decoding step that code_point_count and the text form of
 * display_width repeat, moving one byte position through the text. is_valid_utf8 runs the same ICU
 * macro itself, so that it can stop at the first ill-formed sequence. The functions keep no state
 * between calls, and the scanning loops take ASCII bytes on a short path before any decoding.
 */
#include "core/text/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/panic.hpp"

namespace orvane::text {
namespace {

constexpr char32_t max_code_point = 0x10FFFF;

}  // namespace

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) [[unlikely]] panic_index("UTF-8 decoding", pos, text.size());
    // A sequence is at most four bytes long, so a window of four keeps the
    // offsets in ICU's 32-bit range whatever the length of the text.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + pos);
    const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - pos, 4));
    std::int32_t used = 0;
    UChar32 c = 0;
    // Leaves c negative for an ill-formed sequence but still advances used, so loops over pos
    // always end. For E2 82 41, used becomes 2 and the next call starts at 41.
    U8_NEXT(bytes, used, window, c);
    pos += static_cast<std::size_t>(used);
    if (c < 0) return std::nullopt;
    return static_cast<char32_t>(c);
}

bool is_valid_utf8(std::string_view text) noexcept {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t pos = 0;
    while (pos < n) {
        if (n - pos >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + pos, 8);
            // Only non-ASCII bytes have their top bit set, so one test clears eight bytes in any
            // byte order. When it fails, the code below moves on by one character and the word
            // test is tried again from there.
            if ((word & 0x8080808080808080ULL) == 0) {
                pos += 8;
                continue;
            }
        }
        if (bytes[pos] < 0x80) {
            ++pos;
            continue;
        }
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(n - pos, 4));
        std::int32_t used = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + pos, used, window, c);
        if (c < 0) return false;
        pos += static_cast<std::size_t>(used);
    }
    return true;
}

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    // The count rises once per pass, whether the step decoded a character or skipped an ill-formed
    // part: 61 E2 82 62 gives 3.
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) [[likely]]
            ++pos;
        else
            static_cast<void>(next_code_point(text, pos));
    }
    return count;
}

void append_utf8(std::string& out, char32_t c) {
    // Must come before the macro below, which encodes without checking its argument.
    if (c > max_code_point || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    std::uint8_t bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

bool is_alphabetic(char32_t c) noexcept {
    return c <= max_code_point && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) noexcept {
    if (c < 0x80) return c >= '0' && c <= '9';
    // The mask has a single bit set, that of the character's category, so one AND tests all three
    // categories.
    return c <= max_code_point &&
           (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_white_space(char32_t c) noexcept {
    return c <= max_code_point && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_grapheme_extend(char32_t c) noexcept {
    return c <= max_code_point && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

std::size_t display_width(char32_t c) noexcept {
    if (c < 0x300) return 1;  // below the first combining mark and the first wide character
    if (c > max_code_point) return 1;
    const auto u = static_cast<UChar32>(c);
    // Tested before the width, since some marks are also East Asian Wide: U+3099 would otherwise
    // take 2 columns instead of 0.
    if ((U_GET_GC_MASK(u) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0) return 0;
    switch (u_getIntPropertyValue(u, UCHAR_EAST_ASIAN_WIDTH)) {
        case U_EA_WIDE:
        case U_EA_FULLWIDTH:
            return 2;
        default:
            return 1;
    }
}

std::size_t display_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        // Every ASCII byte counts as one column, control characters such as tab included.
        if (static_cast<unsigned char>(text[pos]) < 0x80) [[likely]] {
            ++pos;
            ++width;
        } else if (const std::optional<char32_t> c = next_code_point(text, pos)) {
            width += display_width(*c);
        } else {
            ++width;
        }
    }
    return width;
}

bool is_printable(char32_t c) noexcept {
    if (c < 0x80) return c >= 0x20 && c != 0x7F;
    if (c > max_code_point) return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:  // U+0020, the one printable space, is ASCII
            return false;
        default:
            return true;
    }
}

}  // namespace orvane::text
