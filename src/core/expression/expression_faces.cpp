// The out-of-line faces of Expression (expression_terms.hpp,
// expression_queries.hpp, expression_building.hpp, expression_arithmetic.hpp):
// each function calls the member of the same name.
#include <utility>

#include "core/expression/expression.hpp"
#include "core/expression/expression_arithmetic.hpp"
#include "core/expression/expression_building.hpp"
#include "core/expression/expression_queries.hpp"
#include "core/expression/expression_terms.hpp"

namespace orvane::expr {

// -- Reading ------------------------------------------------------------------

const EnvHandle& env(const Expression& e) noexcept { return e.env(); }
double offset(const Expression& e) noexcept { return e.offset(); }
std::uint64_t size(const Expression& e) noexcept { return e.size(); }
std::uint64_t num_variables(const Expression& e) noexcept { return e.num_variables(); }
bool has_quadratic(const Expression& e) noexcept { return e.has_quadratic(); }
bool has_higher_order(const Expression& e) noexcept { return e.has_higher_order(); }
bool is_constant(const Expression& e) noexcept { return e.is_constant(); }
bool is_active(const Expression& e, VarId i) { return e.is_active(i); }
std::size_t higher_order_count(const Expression& e) noexcept { return e.higher_order_count(); }
ExpressionStorage storage(const Expression& e) { return e.storage(); }

// FunctionRef gives the callback one fixed type, so this function is compiled once here and still
// takes different lambdas from callers that see only its declaration.
void for_each_linear(const Expression& e, FunctionRef<void(VarId, double)> f) { e.for_each_linear(f); }
void for_each_linear_nonzero(const Expression& e, FunctionRef<void(VarId, double)> f) {
    e.for_each_linear_nonzero(f);
}
void for_each_linear_slot(const Expression& e, FunctionRef<void(VarId, double, bool)> f) {
    e.for_each_linear_slot(f);
}
void for_each_linear_stretch(const Expression& e,
                             FunctionRef<void(std::uint64_t, std::uint64_t, double, bool)> f) {
    e.for_each_linear_stretch(f);
}
void for_each_quadratic(const Expression& e, FunctionRef<void(VarId, VarId, double)> f) { e.for_each_quadratic(f); }
void for_each_quadratic_row(const Expression& e, FunctionRef<void(VarId, std::span<const QuadEntry>)> f) {
    e.for_each_quadratic_row(f);
}
void for_each_higher_order(const Expression& e, FunctionRef<void(std::span<const VarId>, double)> f) {
    e.for_each_higher_order(f);
}

// -- Questions ----------------------------------------------------------------

std::size_t degree(const Expression& e) { return e.degree(); }
// A failed lookup comes back as the error in the result, so the caller must test the result before
// it reads the coefficient.
ExprResult<double> get_linear(const Expression& e, VarId i) { return e.get_linear(i); }
ExprResult<double> get_quadratic(const Expression& e, VarId i, VarId j) { return e.get_quadratic(i, j); }
ExprResult<double> higher_order_coefficient(const Expression& e, std::span<const VarId> indices) {
    return e.higher_order_coefficient(indices);
}
bool contains_variable(const Expression& e, VarId v) { return e.contains_variable(v); }
ComponentList components(const Expression& e) { return e.components(); }
// There are three outcomes: true, false or an error. Testing the result itself tells only whether
// the comparison could be made; the answer is the bool inside it.
ExprResult<bool> is_equal(const Expression& a, const Expression& b) { return Expression::is_equal(a, b); }
ExprResult<bool> equal_contents(const Expression& a, const Expression& b) { return Expression::equal_contents(a, b); }
// The memo stays the caller's and is passed by mutable reference, so one memo can serve several
// comparisons.
ExprResult<bool> equal_contents(const Expression& a, const Expression& b, EnvContentsMemo& envs) {
    return Expression::equal_contents(a, b, envs);
}

// -- Building -----------------------------------------------------------------

ExpressionBox empty(EnvHandle env) { return Expression::empty(std::move(env)); }
// The handle is moved on, and the returned expression turns into a box through the implicit
// constructor. With i = 4 and a = 2.5 the box holds an expression of size 5 in which x_4 is active
// with 2.5.
ExpressionBox from_term(EnvHandle env, VarId i, double a) { return Expression::from_term(std::move(env), i, a); }
void set_offset(Expression& e, double v) noexcept { e.set_offset(v); }
void resize(Expression& e, std::uint64_t n) { e.resize(n); }
// n is a total, not an addition: with 10 active slots and 5 more to come, pass 15.
void reserve_linear(Expression& e, std::size_t n) { e.reserve_linear(n); }
// Repeated calls for one variable accumulate: 1.5 and then 2.0 add 3.5 to its coefficient.
void add_linear(Expression& e, VarId i, double c) { e.add_linear(i, c); }
void add_quadratic(Expression& e, VarId i, VarId j, double c) { e.add_quadratic(i, j, c); }
// The pairs (5, 2) and (2, 5) both go to row 2. After (2, 5) the row can take (2, 7), but (2, 4)
// would break its order.
void push_quadratic_sorted(Expression& e, VarId i, VarId j, double c) { e.push_quadratic_sorted(i, j, c); }
void add_product_term(Expression& e, std::span<const VarId> indices, double c) { e.add_product_term(indices, c); }
// The reference leads into the expression, so writing through it changes the term. Even a mere
// read inserts a missing term with 0.0; use get-style queries where the expression must not
// change.
double& higher_order_entry(Expression& e, std::span<const VarId> indices) { return e.higher_order_entry(indices); }
// After an interrupt e already holds part of the matrix, so a caller that needs the old value must
// copy it beforehand.
ExprResult<void> add_dense_quadratic(Expression& e, const DenseMatrixView& m) { return e.add_dense_quadratic(m); }
void normalize(Expression& e) { e.normalize(); }

// -- Arithmetic ---------------------------------------------------------------

ExprResult<void> add_assign(Expression& e, const Expression& b) { return e.add_assign(b); }
// With x = 0, finite quadratic and higher-order coefficients become zero and their terms
// disappear.
void scale_assign(Expression& e, double x) { e.scale_assign(x); }

// Calls clone() and puts the result in a box of its own.
ExpressionBox copy(const Expression& e) { return e.clone(); }
ExpressionBox clone_with_env(const Expression& e, EnvHandle env) { return e.clone_with_env(std::move(env)); }

/// The box of a result value, or its error.
static ExprResult<ExpressionBox> boxed(ExprResult<Expression>&& r) {
    // This test must come first, since reading *r while it holds an error is undefined. The error
    // moves across with its code and text intact.
    if (!r) return std::unexpected(std::move(r.error()));
    return ExpressionBox(std::move(*r));
}
ExprResult<ExpressionBox> substitute(const Expression& e, const VarRef& target, const Expression& replacement) {
    // The operands are const and the outcome is a new expression, so e keeps its value whether
    // substitution succeeds or fails.
    return boxed(Expression::substitute(e, target, replacement));
}

}  // namespace orvane::expr
