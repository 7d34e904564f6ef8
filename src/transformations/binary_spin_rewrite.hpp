// The expression rewrite of BinarySpinPass: a list of variables, each
// replaced by an affine term of its own new variable, in list order.
//
// The result is, bit for bit, what Expression::substitute gives when called
// once per exchange in list order (the expression rebuilt each time: term
// order, constants, zero terms, present parts, size). Done that way it costs
// O(exchanges · terms); exchange_variables reaches the same result in one
// walk for the expressions whose arithmetic it reproduces directly (finite
// coefficients, inactive slots at +0.0, no product that rounds to zero) and
// falls back to the one-by-one rewrite for the others.
#pragma once

#include <optional>
#include <span>

#include "core/expression/expression.hpp"

namespace orvane {

/// `target` replaced by link.coef · `replacement` + link.constant.
struct Exchange {
    VarId target;
    VarId replacement;
};

/// The affine link of an exchange: -0.5 s + 0.5 for a new spin s, -2 b + 1
/// for a new binary b.
struct ExchangeLink {
    double coef;
    double constant;
};

/// `e` with every exchange applied in order. The environment already holds
/// the replacement variables (a replacement may sit in the slot of an
/// earlier target, never of a later one); the targets appear in no
/// replacement. O(terms + targets held · their terms) expected, or the
/// one-by-one cost for expressions the direct walk does not cover.
[[nodiscard]] Expression exchange_variables(const Expression& e, std::span<const Exchange> exchanges,
                                            ExchangeLink link);

/// The one-by-one rewrite: Expression::substitute per exchange. O(exchanges · terms).
[[nodiscard]] Expression exchange_one_by_one(const Expression& e, std::span<const Exchange> exchanges,
                                             ExchangeLink link);

/// The direct walk alone; nothing when `e` needs the one-by-one rewrite.
[[nodiscard]] std::optional<Expression> exchange_directly(const Expression& e, std::span<const Exchange> exchanges,
                                                          ExchangeLink link);

}  // namespace orvane
