#include "translator/lp/lp_bounds.hpp"

#include <array>

#include "core/text/float_read.hpp"
#include "core/text/white_space.hpp"

namespace orvane {
namespace {

/// Whether the first word of 'w <= n' is the lower bound of n: a number
/// that cannot be a variable's name ('-inf', '2.5', not 'inf').
bool is_lone_lower_bound(std::string_view word) {
    const char first = word.front();
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    return !letter && text::read_float(word).has_value();
}

}  // namespace

Bound parse_lp_bound_value(std::string_view word) {
    if (word == "inf" || word == "-inf" || word == "infinity" || word == "-infinity") return Bound::unbounded();
    const auto value = text::read_float(word);
    return value ? Bound::some(*value) : Bound::unbounded();
}

std::optional<LpBoundsLine> read_lp_bounds_line(std::string_view line) {
    // Six slots: a sixth word tells a line of more than five words apart.
    std::array<std::string_view, 6> words;
    std::size_t count = 0;
    std::size_t pos = 0;
    for (std::string_view word = text::next_word(line, pos); !word.empty() && count < words.size();
         word = text::next_word(line, pos))
        words[count++] = word;

    if (count == 2 && (words[0] == "free" || words[1] == "free")) {
        const std::string_view name = words[0] == "free" ? words[1] : words[0];
        return LpBoundsLine{name, Bound::unbounded(), Bound::unbounded()};
    }
    if (count == 3 && words[1] == "<=") {
        if (is_lone_lower_bound(words[0]))
            return LpBoundsLine{words[2], parse_lp_bound_value(words[0]), std::nullopt};
        return LpBoundsLine{words[0], std::nullopt, parse_lp_bound_value(words[2])};
    }
    if (count == 3 && words[1] == ">=") return LpBoundsLine{words[0], parse_lp_bound_value(words[2]), std::nullopt};
    if (count == 3 && words[1] == "=") {
        const Bound value = parse_lp_bound_value(words[2]);
        return LpBoundsLine{words[0], value, value};
    }
    if (count == 5 && words[1] == "<=" && words[3] == "<=")
        return LpBoundsLine{words[2], parse_lp_bound_value(words[0]), parse_lp_bound_value(words[4])};
    return std::nullopt;
}

}  // namespace orvane
