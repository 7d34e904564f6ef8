// Conversion of folded LP expression trees into expressions.
//
// A tree stands for the expression the algebra builds from it, node by node:
//
//   Number v            the constant 0.0 + v (so -0 becomes +0)
//   Variable name       1.0·x for the variable of that name (see below)
//   Add, Sub, Mul       the sum, difference, product of the operands'
//                       expressions (left first), as Expression::add, sub, mul
//   Pow(Variable, n)    x, times x again (Expression::mul_variable) until the
//                       degree is n; the type reductions apply (a binary x^n is
//                       x, a spin x^n is 1 or x)
//
// A power needs a Variable base and a Number exponent that is a whole
// number from 0 to 1000; otherwise the conversion fails.
//
// An expression that holds a number that is not finite, as written ('1e400
// x', or a name 'inf', 'infinity' or 'nan' in any letter case, which SCIP
// and HiGHS read as such a number) or as its sums and products come out
// ('1e200 x 1e200 y'), is refused, naming the place where it stands. Such a number is found before any
// product is taken of it: each zero times it is NaN and stays a term, so
// that node by node a product of n factors over m variables would hold up
// to (n / m)^m terms.
//
// Names resolve to a live variable of the environment, or to a new Real
// variable with default bounds created under that name; new variables are
// created in the order their names first occur in the text. Every name of
// the text is a variable, also one that folding dropped ('0 x', 'x ^ 0'),
// which the expression does not hold. The conversion checks every power and every new name before it
// creates anything (the names that folding dropped last), so a failed
// conversion leaves the environment as it was.
//
// Sums are accumulated in place and the common terms (c·x, c·x·y, c·x^n,
// x·y, constants) are added without building an expression of their own,
// and a product of single terms is built at once (lp_term_product.hpp),
// with the same result, bit for bit, as the node-by-node definition.
#pragma once

#include <expected>
#include <string_view>

#include "core/environment/environment.hpp"
#include "core/expression/expression_box.hpp"
#include "core/expression/expression_fwd.hpp"
#include "translator/lp/lp_expr_tree.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

/// Where a conversion finds and creates its variables, and where its
/// expression stands ("the objective", "constraint 'c1'") as the refusal of
/// a number that is not finite names it.
struct LpConversionContext {
    EnvHandle env;
    std::string_view place;
};

/// The expression of the folded tree's root in the context's environment;
/// every name the tree stores is a variable afterwards. Fails with "Pow is
/// only supported for Variable ^ Number", "Pow exponent must be a whole
/// number from 0 to 1000, received: {n}", "LP files cannot contain
/// non-finite numbers: a coefficient of {place} is {inf|NaN}" for a number
/// word where a name stands, or the environment's "variable creation failed:
/// ..." for a name it refuses; the first failure in text order is reported
/// (for names that folding dropped, after the others).
/// Then fails with "LP files cannot contain non-finite numbers: a
/// coefficient of {place} is {value}" (or "the constant of"), the first
/// such number met: in an operand of a product, or in the result, its
/// coefficients before its constant. Takes the environment's lock once to
/// resolve names, then once per quadratic term or product of terms (type
/// reductions). O(nodes) for sums of terms, O(nodes + degree) for a product
/// of single terms; a product of two other expressions costs the product of
/// their sizes.
[[nodiscard]] std::expected<ExpressionBox, TranslationErr> lp_tree_to_expression(const LpExprTree& folded,
                                                                              const LpConversionContext& context);

}  // namespace orvane
