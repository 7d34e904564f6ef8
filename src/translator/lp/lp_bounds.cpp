#include "translator/lp/lp_bounds.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/text/float_read.hpp"
#include "core/text/white_space.hpp"

namespace orvane {
namespace {

constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_comparison_char(char c) noexcept { return c == '<' || c == '>' || c == '='; }

enum class Relation : std::uint8_t { none, le, ge, eq };

/// A word of a bounds line: a comparison, or a name or a value (relation none).
struct Word {
    std::string_view text;
    Relation relation = Relation::none;
};

/// The relation a run of comparison characters states; none for '<', '=<', '<==', ...
Relation relation_of(std::string_view run) {
    if (run == "<=") return Relation::le;
    if (run == ">=") return Relation::ge;
    if (run == "=") return Relation::eq;
    return Relation::none;
}

/// Whether `w` is a lone "+" or "-".
bool is_sign(const Word& w) { return w.relation == Relation::none && (w.text == "+" || w.text == "-"); }

/// The relation with its sides swapped: 'v <= n' is 'n >= v'.
Relation swapped(Relation r) { return r == Relation::le ? Relation::ge : r == Relation::ge ? Relation::le : r; }

/// Whether `word` is "free" in any letter case.
bool is_free(std::string_view word) {
    constexpr std::string_view free = "free";
    if (word.size() != free.size()) return false;
    for (std::size_t i = 0; i < free.size(); ++i)
        if (!is_ascii_letter(word[i]) || (word[i] | 0x20) != free[i]) return false;
    return true;
}

/// Whether the first word of 'w <= n' is the bound of n: a number that
/// cannot be a variable's name ('-inf', '2.5', not 'inf').
bool is_lone_bound(std::string_view word) { return !is_ascii_letter(word.front()) && read_lp_float(word).has_value(); }

/// `text` with the White_Space after a leading sign dropped ('- 3' as '-3');
/// a text so joined is kept in `buffer`.
std::string_view join_sign(std::string_view text, std::string& buffer) {
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-') || text::white_space_at(text, 1) == 0) return text;
    buffer.assign(1, text[0]);
    buffer += text::trim_white_space_start(text.substr(1));
    return buffer;
}

/// The sides 'n {relation} value' sets.
LpBoundsLine name_then_value(std::string_view name, Relation relation, Bound value) {
    switch (relation) {
        case Relation::le: return LpBoundsLine{name, std::nullopt, value};
        case Relation::ge: return LpBoundsLine{name, value, std::nullopt};
        default: return LpBoundsLine{name, value, value};
    }
}

}  // namespace

std::optional<Bound> parse_lp_bound_value(std::string_view word) {
    std::string buffer;
    word = join_sign(word, buffer);
    if (word == "inf" || word == "-inf" || word == "infinity" || word == "-infinity") return Bound::unbounded();
    const auto value = text::read_float(word);
    if (!value) return std::nullopt;
    return Bound::some(*value);
}

std::optional<double> read_lp_float(std::string_view text) {
    std::string buffer;
    return text::read_float(join_sign(text, buffer));
}

std::expected<LpBoundsLine, TranslationErr> read_lp_bounds_line(std::string_view line) {
    const auto refused = [&] { return std::unexpected(translation_error::malformed_bounds(line)); };
    // Six slots: a sixth word tells a line of more than five words apart.
    std::array<Word, 6> words;
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < line.size() && count < words.size();) {
        if (const std::size_t blank = text::white_space_at(line, pos)) {
            pos += blank;
            continue;
        }
        const std::size_t start = pos;
        const bool comparison = is_comparison_char(line[pos]);
        while (pos < line.size() && is_comparison_char(line[pos]) == comparison && text::white_space_at(line, pos) == 0)
            ++pos;
        if (!comparison && count > 0 && is_sign(words[count - 1])) {
            // A sign apart from its value ('- inf'): one word with it.
            const auto sign_at = static_cast<std::size_t>(words[count - 1].text.data() - line.data());
            const std::string_view joined = line.substr(sign_at, pos - sign_at);
            if (parse_lp_bound_value(joined)) {
                words[count - 1].text = joined;
                continue;
            }
        }
        Word& w = words[count++];
        w.text = line.substr(start, pos - start);
        if (!comparison) continue;
        w.relation = relation_of(w.text);
        if (w.relation == Relation::none) return refused();
    }
    // Whether the words are plain (false) and comparisons (true) in this order.
    const auto shape = [&](std::initializer_list<bool> comparisons) {
        if (count != comparisons.size()) return false;
        std::size_t k = 0;
        for (const bool comparison : comparisons)
            if ((words[k++].relation != Relation::none) != comparison) return false;
        return true;
    };

    if (shape({false, false})) {
        const Bound unbounded = Bound::unbounded();
        if (is_free(words[1].text)) return LpBoundsLine{words[0].text, unbounded, unbounded};
        if (is_free(words[0].text)) return LpBoundsLine{words[1].text, unbounded, unbounded};
        return refused();
    }
    if (shape({false, true, false})) {
        const Relation relation = words[1].relation;
        if (is_lone_bound(words[0].text))
            return name_then_value(words[2].text, swapped(relation), *parse_lp_bound_value(words[0].text));
        const auto value = parse_lp_bound_value(words[2].text);
        if (!value) return refused();
        return name_then_value(words[0].text, relation, *value);
    }
    if (shape({false, true, false, true, false}) && words[1].relation == words[3].relation &&
        words[1].relation != Relation::eq) {
        const auto first = parse_lp_bound_value(words[0].text);
        const auto last = parse_lp_bound_value(words[4].text);
        if (!first || !last) return refused();
        if (words[1].relation == Relation::le) return LpBoundsLine{words[2].text, *first, *last};
        return LpBoundsLine{words[2].text, *last, *first};
    }
    return refused();
}

}  // namespace orvane
