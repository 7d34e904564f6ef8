// Whole-expression arithmetic without the class: in-place sums, products and
// scaling of an expression held elsewhere, and the operations that make a
// new one, returned in a box (expression_box.hpp). For code that combines
// expressions it does not own the layout of (models, constraint lists, file
// readers, passes), so that a change of the class or of its algebra
// (expression.hpp) does not recompile it. What the Python operators mean is
// algebra.hpp; these are the plain operations it is built on.
//
// Each function is the member of the same name (expression.hpp holds its
// contract and cost), called out of line (expression_faces.cpp).
#pragma once

#include "core/environment/environment.hpp"
#include "core/expression/expression_box.hpp"
#include "core/expression/expression_error.hpp"
#include "core/expression/expression_fwd.hpp"

namespace orvane::expr {

/// this := this + b, in place; refused across environments.
ExprResult<void> add_assign(Expression& e, const Expression& b);
/// this := this - b, in place; refused across environments.
ExprResult<void> sub_assign(Expression& e, const Expression& b);
/// this := this·b, in place; refused across environments.
ExprResult<void> mul_assign(Expression& e, const Expression& b);
/// this := x·this, then prune_zeros.
void scale_assign(Expression& e, double x);

/// A copy (sharing the parts until one changes).
[[nodiscard]] ExpressionBox copy(const Expression& e);
/// A copy bound to `env`, whose slots must mirror e's.
[[nodiscard]] ExpressionBox clone_with_env(const Expression& e, EnvHandle env);
/// a + b; refused across environments.
[[nodiscard]] ExprResult<ExpressionBox> add(const Expression& a, const Expression& b);
/// a·b; refused across environments.
[[nodiscard]] ExprResult<ExpressionBox> mul(const Expression& a, const Expression& b);
/// e with `target` replaced by `replacement`; refused unless the three share one environment.
[[nodiscard]] ExprResult<ExpressionBox> substitute(const Expression& e, const VarRef& target,
                                                   const Expression& replacement);

}  // namespace orvane::expr
