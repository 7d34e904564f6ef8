#include "translator/lp/lp_wrap.hpp"

#include <optional>

#include "core/text/unicode.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

/// One character: its code point (U+FFFD for an ill-formed sequence, which
/// is no word character and no white space) and the byte after it.
struct Char {
    char32_t cp;
    std::size_t next;
    bool valid;
};

Char char_at(std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) return {byte, pos + 1, true};
    std::size_t next = pos;
    const std::optional<char32_t> cp = text::next_code_point(text, next);
    return {cp.value_or(U'\uFFFD'), next, cp.has_value()};
}

constexpr bool is_ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char32_t c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// The white space that LP readers take between tokens: ASCII only, as
/// SCIP and HiGHS read a no-break space inside a name.
constexpr bool is_blank_byte(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_space(const Char& c) { return c.cp < 0x80 && is_blank_byte(static_cast<char>(c.cp)); }

bool is_word(const Char& c) {
    if (c.cp < 0x80) return is_ascii_letter(c.cp) || is_ascii_digit(c.cp) || c.cp == '_';
    return c.valid && (text::is_alphabetic(c.cp) || text::is_numeric(c.cp));
}

bool is_operator(const Char& c) { return c.cp == '(' || c.cp == '*' || c.cp == '+' || c.cp == '-' || c.cp == '['; }

enum class Kind : std::uint8_t { word, space, op, other };

struct Token {
    std::size_t end;    ///< byte after the token
    std::size_t chars;  ///< length in characters
    Kind kind;
    bool number;        ///< word: ASCII digits only; op: its run is digits and points
    bool letter_first;  ///< word: starts with an Alphabetic character
};

/// The token of the rules without the joins, at `pos` (< size).
Token raw_token(std::string_view text, std::size_t pos) {
    const Char c = char_at(text, pos);
    Token t{c.next, 1, Kind::other, false, false};
    if (is_space(c)) {
        t.kind = Kind::space;
        return t;
    }
    if (c.cp != '_' && is_word(c)) {
        t.kind = Kind::word;
        t.letter_first = c.cp < 0x80 ? is_ascii_letter(c.cp) : text::is_alphabetic(c.cp);
        bool digits = is_ascii_digit(c.cp);
        while (t.end < text.size()) {
            const Char d = char_at(text, t.end);
            if (!is_word(d)) break;
            digits = digits && is_ascii_digit(d.cp);
            t.end = d.next;
            ++t.chars;
        }
        t.number = digits;
        return t;
    }
    if (!is_operator(c)) return t;
    t.kind = Kind::op;
    while (t.end < text.size()) {
        const Char d = char_at(text, t.end);
        if (!is_space(d)) break;
        t.end = d.next;
        ++t.chars;
    }
    std::size_t run = 0;
    bool number = true;
    while (t.end < text.size()) {
        const Char d = char_at(text, t.end);
        if (is_space(d)) break;
        number = number && (is_ascii_digit(d.cp) || d.cp == '.');
        t.end = d.next;
        ++t.chars;
        ++run;
    }
    t.number = number && run > 0;
    if (t.end < text.size()) {  // the white space that ended the run
        t.end = char_at(text, t.end).next;
        ++t.chars;
    }
    return t;
}

/// The token at `pos` with the joins applied.
Token token_at(std::string_view text, std::size_t pos) {
    Token t = raw_token(text, pos);
    if (t.end >= text.size()) return t;
    if (t.kind == Kind::op && t.number) {
        const Token next = raw_token(text, t.end);
        t.end = next.end;
        t.chars += next.chars;
    } else if (t.kind == Kind::word && t.number) {
        const Token space = raw_token(text, t.end);
        if (space.kind != Kind::space || space.end >= text.size()) return t;
        const Token name = raw_token(text, space.end);
        if (name.kind != Kind::word || !name.letter_first) return t;
        t.end = name.end;
        t.chars += space.chars + name.chars;
    }
    return t;
}

/// `t` together with the tokens after it up to the next blank: a line is
/// broken only at a blank, so no number or name is parted ('2.5', 'p,q').
/// Rare in our texts (a decimal leading coefficient, a name with ','), so
/// kept out of the loop.
[[gnu::noinline]] Token extended_to_blank(std::string_view text, Token t) {
    while (t.end < text.size() && !is_blank_byte(text[t.end - 1]) && !is_blank_byte(text[t.end])) {
        const Token next = token_at(text, t.end);
        t.end = next.end;
        t.chars += next.chars;
    }
    return t;
}

/// The whole token at `pos`.
Token whole_token_at(std::string_view text, std::size_t pos) {
    const Token t = token_at(text, pos);
    if (t.end < text.size() && !is_blank_byte(text[t.end - 1]) && !is_blank_byte(text[t.end])) [[unlikely]]
        return extended_to_blank(text, t);
    return t;
}

/// f(piece) for each piece of `text` at `width`, in order, while f returns
/// true; false when f ended the walk.
template <class F>
bool for_each_piece(std::string_view text, std::size_t width, F&& f) {
    std::size_t line = 0;        // start of the current line
    std::size_t line_chars = 0;  // its length; 0 when empty (tokens are never empty)
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Token t = whole_token_at(text, pos);
        if (t.chars > width) {
            if (line_chars != 0 && !f(text.substr(line, pos - line))) return false;
            if (!f(text.substr(pos, t.end - pos))) return false;
            line = t.end;
            line_chars = 0;
        } else {
            if (line_chars != 0 && line_chars + t.chars > width) {
                if (!f(text.substr(line, pos - line))) return false;
                line = pos;
                line_chars = 0;
            }
            line_chars += t.chars;
        }
        pos = t.end;
    }
    return line_chars == 0 || f(text.substr(line));
}

}  // namespace

std::vector<std::string_view> wrap_lp_line(std::string_view text, std::size_t width) {
    std::vector<std::string_view> pieces;
    for_each_piece(text, width, [&](std::string_view piece) {
        pieces.push_back(piece);
        return true;
    });
    return pieces;
}

bool append_wrapped_lp_line(std::string& out, std::string_view text, std::size_t width) {
    InterruptCheck check;
    return for_each_piece(text, width, [&](std::string_view piece) {
        out += ' ';
        out += piece;
        out += '\n';
        return !check.before(work::kEntry * piece.size());
    });
}

}  // namespace orvane
