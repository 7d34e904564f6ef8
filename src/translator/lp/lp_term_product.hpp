// Products of single terms, converted at once.
//
// A folded tree whose nodes are all Mul, Number, Variable and
// Pow(Variable, Number) ('2 x y ^ 3 z', '(3 x y) (- y)') stands for one
// term: the product of its numbers, taken as the tree pairs them, times the
// product of its variables, reduced by type (a Binary x^n is x, a Spin x^n
// is 1 or x, Integer and Real powers stay). Node by node, the algebra builds
// from it, for a finite product c:
//
//   - every variable of the tree active, its coefficient +0.0;
//   - the term c: into the offset (0.0 + c) when nothing is left of its
//     variables, else as the coefficient of its one variable (0.0 + c), of
//     its quadratic entry or of its higher-order term (kept when not zero);
//
// since each Mul multiplies the constants 0.0 of a side with a variable by
// the other side, which only adds zeros. This builds that expression from
// the tree in one walk, where the algebra would copy the growing term once
// per factor: 'x ^ 1000' a thousand times costs a million steps, not half a
// billion.
//
// A product that is not finite is not built: node by node, each zero times
// it is NaN and stays a term, so that n factors over m variables give up to
// (n / m)^m terms.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/expression_fwd.hpp"
#include "core/variable/varid.hpp"
#include "translator/lp/lp_expr_tree.hpp"

namespace orvane::lp_detail {

/// For every node of the folded, checked `tree`, 1 when the subtree under it
/// is a product of single terms as above, else 0. O(nodes).
[[nodiscard]] std::vector<std::uint8_t> products_of_terms(const LpExprTree& tree);

/// Writes the expression of the product of single terms at `id` into `e`,
/// which holds no term yet; its names are mapped to variables of `env` by
/// `vars`, their types read from `env` (one lock). Fails with the product's
/// number when that is not finite, `e` left as it was. O(nodes under id +
/// degree) and a sort of the variables.
[[nodiscard]] std::expected<void, double> write_product_of_terms(Expression& e, const LpExprTree& tree, LpNodeId id,
                                                                 std::span<const VarId> vars, const EnvHandle& env);

}  // namespace orvane::lp_detail
