// The tokenizer of the LP expression language.
//
// Bracket groups do not nest: a group's contents end at the first "]" after
// its "[" (or at the end of the text). A "[" inside the contents opens a
// group that ends where the contents end, since no "]" is left for it. So
// at most one group is open at the top level, with a count of groups opened
// inside it, and all of them close together at its end; the text is read
// once, without recursion.
#include <bit>
#include <limits>
#include <string>

#include "core/panic.hpp"
#include "core/text/float_read.hpp"
#include "core/text/unicode.hpp"
#include "core/text/white_space.hpp"
#include "translator/lp/lp_token.hpp"

namespace orvane {
namespace {

constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// The code point at `pos` and the position after it; U+FFFD for an
/// ill-formed sequence (which no property accepts).
char32_t decode_at(std::string_view text, std::size_t& pos) {
    return text::next_code_point(text, pos).value_or(U'\uFFFD');
}

/// End of the name that starts at `pos` (whose first character is known to be Alphabetic).
std::size_t name_end(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (is_ascii_letter(c) || is_ascii_digit(c) || c == '_') {
            ++pos;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) break;
        std::size_t next = pos;
        const char32_t cp = decode_at(text, next);
        if (!text::is_alphabetic(cp) && !text::is_numeric(cp)) break;
        pos = next;
    }
    return pos;
}

}  // namespace

std::size_t lp_number_end(std::string_view text, std::size_t pos) {
    while (pos < text.size() && (is_ascii_digit(text[pos]) || text[pos] == '.')) ++pos;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t digits = pos + 1;
        if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
        if (digits < text.size() && is_ascii_digit(text[digits])) {
            pos = digits;
            while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
        }
    }
    return pos;
}

namespace {

/// Position after any White_Space characters from `pos`.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!text::is_white_space(decode_at(text, next))) break;
        pos = next;
    }
    return pos;
}

/// A top-level bracket group: where its contents end and reading resumes.
struct Group {
    std::size_t contents_end;
    std::size_t resume;
    bool halved;
};

/// The end of the divisor that starts at `pos`: a number as the tokenizer
/// reads it, or any other text up to the next White_Space.
std::size_t divisor_end(std::string_view text, std::size_t pos) {
    if (pos < text.size() && (is_ascii_digit(text[pos]) || text[pos] == '.')) return lp_number_end(text, pos);
    static_cast<void>(text::next_word(text, pos));
    return pos;
}

/// Whether the text from `pos` on, past White_Space, ends the factor a
/// halved group is: its end, or "+", "-", ")" or "]". Anything else would
/// be read as a factor of the divisor ('/ 2x', '/ 2 x', '/ 2 3', '/ 2 * x').
bool ends_factor(std::string_view text, std::size_t pos) {
    pos = skip_white_space(text, pos);
    return pos == text.size() || std::string_view("+-)]").find(text[pos]) != std::string_view::npos;
}

/// The group whose "[" is at `open`: contents up to the first "]"; halved
/// when white space, "/", white space and a number equal to 2 that ends the
/// factor follow that "]". Fails with "bracket group divisor must be 2,
/// received: {divisor}" when anything else follows the "/": the divisor
/// that is no 2, or a 2 and the word that follows it.
std::expected<Group, TranslationErr> locate_group(std::string_view text, std::size_t open) {
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) return Group{text.size(), text.size(), false};
    std::size_t p = skip_white_space(text, close + 1);
    if (p >= text.size() || text[p] != '/') return Group{close, close + 1, false};
    p = skip_white_space(text, p + 1);
    const std::size_t end = divisor_end(text, p);
    if (text::read_unsigned_decimal(text.substr(p, end - p)) != 2.0)
        return std::unexpected(translation_error::bracket_divisor(text.substr(p, end - p)));
    if (!ends_factor(text, end)) {
        std::size_t following = end;
        static_cast<void>(text::next_word(text, following));
        return std::unexpected(translation_error::bracket_divisor(text.substr(p, following - p)));
    }
    return Group{close, end, true};
}

}  // namespace

LpToken LpToken::number(double value) noexcept {
    return LpToken(LpTokenKind::Number, std::bit_cast<std::uint64_t>(value), 0);
}

LpToken LpToken::variable(std::size_t offset, std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max()) [[unlikely]]
        panic("LP expression: a name of 4 GiB or more");
    return LpToken(LpTokenKind::Variable, offset, static_cast<std::uint32_t>(size));
}

double LpToken::value() const {
    if (kind_ != LpTokenKind::Number) [[unlikely]] panic("LP token: only a Number has a value");
    return std::bit_cast<double>(payload_);
}

std::string_view LpToken::name(std::string_view text) const {
    if (kind_ != LpTokenKind::Variable) [[unlikely]] panic("LP token: only a Variable has a name");
    if (payload_ > text.size() || size_ > text.size() - payload_) [[unlikely]]
        panic_index("LP token name", payload_ + size_, text.size());
    return text.substr(payload_, size_);
}

std::expected<std::vector<LpToken>, TranslationErr> tokenize_lp_expression(std::string_view text) {
    std::vector<LpToken> out;
    const auto symbol = [&](LpTokenKind k) { out.push_back(LpToken::symbol(k)); };

    std::size_t pos = 0;
    Group group{};
    std::size_t open = 0;  // groups open: the top-level one and those opened inside it
    for (;;) {
        const std::size_t limit = open != 0 ? group.contents_end : text.size();
        if (pos >= limit) {
            if (open == 0) break;
            for (; open > 1; --open) symbol(LpTokenKind::RParen);
            symbol(LpTokenKind::RParen);
            if (group.halved) {
                symbol(LpTokenKind::Star);
                out.push_back(LpToken::number(0.5));
                symbol(LpTokenKind::RParen);
            }
            open = 0;
            pos = group.resume;
            continue;
        }
        const char c = text[pos];
        switch (c) {
            case ' ': ++pos; continue;
            case '(': symbol(LpTokenKind::LParen); ++pos; continue;
            case ')':
            case ']': symbol(LpTokenKind::RParen); ++pos; continue;
            case '*': symbol(LpTokenKind::Star); ++pos; continue;
            case '+': symbol(LpTokenKind::Plus); ++pos; continue;
            case '-': symbol(LpTokenKind::Minus); ++pos; continue;
            case '^': symbol(LpTokenKind::Caret); ++pos; continue;
            case '[':
                if (open == 0) {
                    auto located = locate_group(text, pos);
                    if (!located) return std::unexpected(std::move(located.error()));
                    group = *located;
                    if (group.halved) symbol(LpTokenKind::LParen);
                }
                ++open;
                symbol(LpTokenKind::LParen);
                ++pos;
                continue;
            default: break;
        }
        if (is_ascii_digit(c) || c == '.') {
            const std::size_t end = lp_number_end(text, pos);
            const std::string_view run = text.substr(pos, end - pos);
            const std::optional<double> value = text::read_unsigned_decimal(run);
            if (!value) return std::unexpected(translation_error::invalid_number(run));
            out.push_back(LpToken::number(*value));
            pos = end;
            continue;
        }
        std::size_t next = pos;
        const char32_t cp = is_ascii_letter(c) ? static_cast<char32_t>(c) : decode_at(text, next);
        if (!is_ascii_letter(c) && !text::is_alphabetic(cp)) {
            return std::unexpected(translation_error::unexpected_character(cp));
        }
        const std::size_t end = name_end(text, pos);
        if (end < text.size() && (text[end] == '.' || text[end] == '(' || text[end] == '[')) {
            // 'x(1)', 'x[1]' and 'x.1' are names of other tools, not products.
            const std::size_t blank = text.find(' ', end);
            return std::unexpected(translation_error::name_continues(text[end], text.substr(pos, blank - pos)));
        }
        out.push_back(LpToken::variable(pos, end - pos));
        pos = end;
    }
    return out;
}

}  // namespace orvane
