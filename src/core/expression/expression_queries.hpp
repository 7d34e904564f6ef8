// Questions asked of an expression without its class: its degree, the
// coefficient of one term, whether a variable occurs, the listing of its
// terms, and equality. For code that answers such questions about an
// expression it holds by reference (the bindings' getters, constraints and
// models comparing their parts), so that a change of the class
// (expression.hpp) does not recompile it.
//
// Each function is the member of the same name (expression.hpp holds its
// contract and cost), called out of line (expression_faces.cpp).
#pragma once

#include <cstddef>
#include <span>

#include "core/expression/component_list.hpp"
#include "core/expression/expression_error.hpp"
#include "core/expression/expression_fwd.hpp"
#include "core/variable/varid.hpp"

namespace orvane {
class EnvContentsMemo;
}  // namespace orvane

namespace orvane::expr {

[[nodiscard]] std::size_t degree(const Expression& e);
/// Slot i's coefficient, active or not; out of range at or beyond the size.
[[nodiscard]] ExprResult<double> get_linear(const Expression& e, VarId i);
/// The pair's coefficient or 0.0; out of range names i first, then j.
[[nodiscard]] ExprResult<double> get_quadratic(const Expression& e, VarId i, VarId j);
/// The term's coefficient or 0.0; the first index that is not active is out of range.
[[nodiscard]] ExprResult<double> higher_order_coefficient(const Expression& e, std::span<const VarId> indices);
/// True when v occurs in a term whose coefficient is not zero.
[[nodiscard]] bool contains_variable(const Expression& e, VarId v);
/// The non-zero terms: the constant, linear, quadratic, higher-order.
[[nodiscard]] ComponentList components(const Expression& e);

/// Equal by environment id and stored parts (Expression::is_equal); interrupted.
[[nodiscard]] ExprResult<bool> is_equal(const Expression& a, const Expression& b);
/// Equal by environment content and stored parts (Expression::equal_contents); interrupted.
[[nodiscard]] ExprResult<bool> equal_contents(const Expression& a, const Expression& b);
/// The same, each pair of environments compared once through `envs`.
[[nodiscard]] ExprResult<bool> equal_contents(const Expression& a, const Expression& b, EnvContentsMemo& envs);

}  // namespace orvane::expr
