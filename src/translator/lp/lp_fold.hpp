// Constant folding of LP expression trees.
//
// Operands are folded first, then each node once, by the first rule of its
// row that applies ('zero' and 'one': a Number that compares equal to 0.0 or
// 1.0; NaN is neither):
//
//   Number v   v zero (also -0): Number +0.0; else unchanged
//   Add(a, b)  both Numbers: their sum; a zero: b; b zero: a
//   Sub(a, b)  both Numbers: their difference; b zero: a   (0 - x stays)
//   Mul(a, b)  both Numbers: their product; a zero: zero; b zero: zero;
//              a one: b; b one: a
//   Pow(a, e)  e zero: Number 1.0; e one: a; both Numbers: std::pow(a, e)
//
// Nothing else is simplified: like terms are not combined, terms keep their order.
#pragma once

#include "translator/lp/lp_expr_tree.hpp"

namespace orvane {

/// The folded copy of `tree`; `tree` is left unchanged. O(nodes).
[[nodiscard]] LpExprTree fold_lp_node(const LpExprTree& tree);

/// Folds `tree` in place (its root may change). Checks for interrupts about
/// every millisecond: false when told to stop, the tree then partly folded
/// and meaning what it meant (util/interrupt.hpp). O(nodes).
[[nodiscard]] bool fold_lp_tree(LpExprTree& tree);

}  // namespace orvane
