// Rendering LP expression trees as text.
//
// One term (format_lp_term), by node, "c" being a number in plain float
// text (text::append_plain_float):
//
//   Number c, c > 0 or NaN             c
//   Number c, c <= 0                   c with "-" written "- " ('- 3', '0', '- 0')
//   Variable                           its name
//   Sub(a, b), Pow(a, b)               a " - " b, a " ^ " b
//   Mul(Number c, Variable v)          c " " v      (also Mul(Variable v, Number c))
//   Mul(Number c, Mul(Variable v, y))  c " " v " * " y
//   Mul(Number c, Mul(x, y))           c " * " x " * " y
//   Mul(Number c, Pow(a, b))           c " " a " ^ " b
//   Mul(Number c, y), other y          c " * " y
//   Mul(a, b), other                   a " * " b
//   Add(Number c, b), Add(b, Number c) b " + " c    (the number last)
//   Add(a, b), other                   a " + " b
// and "+ -" at the junction of an Add becomes "- " ('x + -3 y' is 'x - 3 y').
//
// LP text of parts: "[ " quadratic " ]" (" / 2" when halved) unless the
// quadratic part folded to the number 0, then the
// linear part (after " + " when the bracket was written), then " + " and
// the constant; representation text: the parts in the order linear,
// quadratic, higher order, constant joined by " + ". In both, every "+ -"
// then becomes "-", and after that every "+-" "-".
//
// Everything is written into one growing string; no walk recurses. Each
// function is O(nodes + length of the text). The append functions check for
// interrupts about every millisecond: false when told to stop, `out` then
// holding a part of the text (util/interrupt.hpp); the functions that return
// the whole text never stop.
#pragma once

#include <string>

#include "translator/lp/lp_expr_parts.hpp"
#include "translator/lp/lp_expr_tree.hpp"

namespace orvane {

/// Appends the text of the tree's root as one term.
[[nodiscard]] bool append_lp_term(std::string& out, const LpExprTree& tree);
[[nodiscard]] std::string format_lp_term(const LpExprTree& tree);

/// Appends the LP text of folded parts.
[[nodiscard]] bool append_lp_text(std::string& out, const LpExprParts& parts, bool halved);
[[nodiscard]] std::string lp_tree_to_text(const LpExprParts& parts, bool halved);

/// Appends the representation text of folded parts ("" when none is present).
[[nodiscard]] bool append_repr_text(std::string& out, const LpExprParts& parts);
[[nodiscard]] std::string repr_tree_to_text(const LpExprParts& parts);

}  // namespace orvane
