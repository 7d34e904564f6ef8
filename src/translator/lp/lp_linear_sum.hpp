// The common shape of an LP expression text, read without tokens or a tree:
// a plain sum of linear terms and constants, as writers write objectives and
// constraint sides ('3 x - 2.5 y + z', '+1 x +2 y', '-109.875 b9810 + 7').
//
//   sum   term (("+" | "-") term)*
//   term  ["+" | "-"] [number ["*"]] name  |  ["+" | "-"] number
//
// with the tokenizer's numbers (lp_token.hpp), finite ones only, and names of
// ASCII letters, digits and "_" that start with a letter, but for the
// number words 'inf', 'infinity' and 'nan'. Any other text (an empty one,
// brackets, parentheses, powers, products of two names, a number after a
// name, two signs in a row, a name touching a non-ASCII character, a number
// that is not finite, a number word) is not read here: the reader sends it
// through the tokenizer, parser, folding and conversion, which also report
// its errors.
//
// Such a text stands, bit for bit, for what the general chain builds from it
// (lp_to_expression.hpp): the folded tree of a term 'c x' is Mul(±c, x) and
// of a constant ±c, every coefficient and constant is exact, a term or
// constant whose number is zero folds away (its name still names a variable
// of the model), and the sum adds the coefficients of a name in text order.
// So a variable's coefficient is 0.0 + (c1 + c2 + ...) over its terms in
// text order whose coefficient is not zero, the constant 0.0 + (k1 + k2 +
// ...) over the constants, and the variables are met in the order of their
// first terms, zero or not.
#pragma once

#include <string_view>
#include <vector>

namespace orvane {

/// One term of a plain linear sum: the name, a view into the text, and its
/// signed coefficient (zero for a term that folds away).
struct LpLinearTerm {
    std::string_view name;
    double coefficient;
};

/// The terms of a plain linear sum in text order and its constant
/// (the signed constants added in text order, starting from 0.0).
struct LpLinearSum {
    std::vector<LpLinearTerm> terms;
    double constant = 0.0;
};

/// Reads `text` into `out` (emptied first) when it is a plain linear sum;
/// false, with `out` unspecified, for any other text. O(length of the text).
[[nodiscard]] bool read_lp_linear_sum(std::string_view text, LpLinearSum& out);

}  // namespace orvane
