// Building an expression term by term without its class: a new empty one in
// a box (expression_box.hpp), then the constant and terms inserted in place.
// For code that makes expressions from other data (file readers, decoders of
// outside formats, passes that write a new objective), so that a change of
// the class or of its algebra (expression.hpp) does not recompile it.
//
// Each function is the member of the same name (expression.hpp holds its
// contract and cost), called out of line (expression_faces.cpp). Code that
// inserts many terms into one expression in a hot loop belongs with the
// expression sources instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/environment/environment.hpp"
#include "core/expression/dense_matrix.hpp"
#include "core/expression/expression_box.hpp"
#include "core/expression/expression_error.hpp"
#include "core/expression/expression_fwd.hpp"
#include "core/variable/varid.hpp"

namespace orvane::expr {

/// Constant 0.0, size 0, no quadratic or higher-order part.
[[nodiscard]] ExpressionBox empty(EnvHandle env);
/// a·x_i: size i + 1, x_i active with coefficient a.
[[nodiscard]] ExpressionBox from_term(EnvHandle env, VarId i, double a);

void set_offset(Expression& e, double v) noexcept;
/// Grows the size to n; activates nothing.
void resize(Expression& e, std::uint64_t n);
/// Room for n active slots in all.
void reserve_linear(Expression& e, std::size_t n);
/// Activates i and adds c to its coefficient.
void add_linear(Expression& e, VarId i, double c);
/// Adds c·x_i·x_j, reduced by type.
void add_quadratic(Expression& e, VarId i, VarId j, double c);
/// Adds c·x_i·x_j at the end of row min(i, j), which must stay sorted.
void push_quadratic_sorted(Expression& e, VarId i, VarId j, double c);
/// Adds c times the product of the listed variables, reduced by type.
void add_product_term(Expression& e, std::span<const VarId> indices, double c);
/// The coefficient of the higher-order term of `indices`, inserted as 0.0.
double& higher_order_entry(Expression& e, std::span<const VarId> indices);
/// Adds the quadratic form of the n×n matrix `m`; stops for an interrupt, half done.
ExprResult<void> add_dense_quadratic(Expression& e, const DenseMatrixView& m);
/// Puts the storage in canonical order; no visible change.
void normalize(Expression& e);

}  // namespace orvane::expr
