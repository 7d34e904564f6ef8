// Tokens of the LP expression language and the tokenizer.
//
// Only the space U+0020 separates tokens. Numbers are runs of digits and
// points with an optional exponent ('2', '1.', '.5', '1e5', '2E-3'); names
// start with an Alphabetic character and go on with Alphabetic, Numeric and
// '_' characters, and no ".", "(" or "[" may follow one directly ('x(1)',
// 'x[1]', 'x.1': other tools' names, which no variable name can hold);
// "+", "-", "*", "^", "(" and ")" are operators, "]" closes like ")". A
// bracket group "[ ... ]" reads as a parenthesised sub-expression, and a
// group followed by "/" and a number equal to 2 ('/ 2', '/ 2.0', '/ 20e-1';
// any white space around the slash) as half of it, when the number ends the
// factor: the text ends or goes on with "+", "-", ")" or "]" after it.
// Anything else after the "/" refuses the text ('/ 3', '/ y', '/ 2x',
// '/ 2 x', '/ 2 3'). Everything else is an unexpected character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "translator/translation_error.hpp"

namespace orvane {

enum class LpTokenKind : std::uint8_t { Number, Variable, Plus, Minus, Star, Caret, LParen, RParen };

/// One token. A Variable keeps the position of its name in the tokenized
/// text, so its name is read back from that text.
class LpToken {
public:
    static LpToken symbol(LpTokenKind kind) noexcept { return LpToken(kind, 0, 0); }
    static LpToken number(double value) noexcept;
    /// A name at [offset, offset + size) of the text; a size of 2^32 or more is a fatal error.
    static LpToken variable(std::size_t offset, std::size_t size);

    [[nodiscard]] LpTokenKind kind() const noexcept { return kind_; }
    /// The value of a Number (fatal error for other kinds).
    [[nodiscard]] double value() const;
    /// The name of a Variable, a view into `text`, the tokenized text (fatal error for other kinds).
    [[nodiscard]] std::string_view name(std::string_view text) const;

private:
    LpToken(LpTokenKind kind, std::uint64_t payload, std::uint32_t size) noexcept
        : payload_(payload), size_(size), kind_(kind) {}

    std::uint64_t payload_;  ///< Number: the value's bits; Variable: the name's offset
    std::uint32_t size_;     ///< Variable: the name's length in bytes
    LpTokenKind kind_;
};

/// End of the number that starts at `pos` (a digit or a point): the run of
/// digits and points, then an exponent when "e" or "E", an optional sign and
/// a digit follow. The run is a Number token when it reads as a decimal.
[[nodiscard]] std::size_t lp_number_end(std::string_view text, std::size_t pos);

/// The tokens of `text` in text order. A plain group gives LParen, the
/// tokens of its contents and RParen; a halved group gives LParen, LParen,
/// its contents, RParen, Star, Number 0.5, RParen. Fails with "Unexpected
/// character: " and the character, "invalid number: " and the run,
/// "variable names cannot contain '(': " and the text from the name to the
/// next space, or "bracket group divisor must be 2, received: " and the
/// number, or the text up to the next White_Space, after the "/" of a
/// group; a 2 that does not end the factor with the word that follows it
/// ("2x", "2 x"). O(length of the text).
[[nodiscard]] std::expected<std::vector<LpToken>, TranslationErr> tokenize_lp_expression(std::string_view text);

}  // namespace orvane
