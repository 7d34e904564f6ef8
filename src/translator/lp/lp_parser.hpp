// The parser of the LP expression language.
//
// Four levels, each left-associative, from loosest to tightest:
//   sum      product (("+" | "-") product)*
//   product  power (("*")? power)*      implicit product before a Number,
//                                       a Variable or "("
//   power    atom ("^" atom)*
//   atom     Number | Variable | "+" atom | "-" atom | "(" sum [any token]
// A unary minus is Mul(Number -1, atom) and binds tighter than "^" ('- x ^ 2'
// is (-x)^2). The token after a parenthesised sum is skipped unexamined (it
// is the closing one). The top-level sum ends only at the end of the
// tokens or at an unmatched ")" or "]", which refuses the text.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "translator/lp/lp_expr_tree.hpp"
#include "translator/lp/lp_token.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

/// Tokenizes and parses `text`. Fails with the tokenizer's errors or, where
/// an operand must start, "Unexpected token: Some(Star)", "Some(Caret)",
/// "Some(RParen)" or "Unexpected token: None" (no token left); an unmatched
/// ")" or "]" is "Unexpected token: Some(RParen)". O(length of the text);
/// the nesting depth costs heap, not stack.
[[nodiscard]] std::expected<LpExprTree, TranslationErr> parse_lp_expression(std::string_view text);

/// Parses tokens of `text` (as tokenize_lp_expression made them). O(tokens).
[[nodiscard]] std::expected<LpExprTree, TranslationErr> parse_lp_tokens(std::span<const LpToken> tokens,
                                                                        std::string_view text);

}  // namespace orvane
