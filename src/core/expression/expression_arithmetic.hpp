// Whole-expression operations without the class: an in-place sum and
// scaling of an expression held elsewhere, and the operations that make a
// new one (copies, substitution), returned in a box (expression_box.hpp). For code that combines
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

/// e := e + b, in place; refused across environments.
ExprResult<void> add_assign(Expression& e, const Expression& b);
/// e := x·e, then zero quadratic and higher-order terms dropped.
void scale_assign(Expression& e, double x);

/// A copy (sharing the parts until one changes).
[[nodiscard]] ExpressionBox copy(const Expression& e);
/// A copy bound to `env`, whose slots must mirror e's.
[[nodiscard]] ExpressionBox clone_with_env(const Expression& e, EnvHandle env);
/// e with `target` replaced by `replacement`; refused unless the three share one environment.
[[nodiscard]] ExprResult<ExpressionBox> substitute(const Expression& e, const VarRef& target,
                                                   const Expression& replacement);

}  // namespace orvane::expr
