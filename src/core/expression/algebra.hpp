// What the operators of variables and expressions mean.
//
// The Python operators and the comparisons that build constraints turn their
// operands into `Operand`s and call one function here; the choice of what
// `a + b` builds for each pair of operand kinds lives in this unit (the LP
// reader folds its expression tree to the same results, lp_terms.hpp).
// Operands are taken in written order (`a` is the left operand).
//
// Results follow the reductions and coefficient orders of expression.hpp.
// Every failure is an error value; operands are never changed, except that an
// owned operand may have its pending sum worked out.
//
//   a, b                  add / sub                      mul
//   variable, number      v + x (v - x; x - v)           x·v
//   variable, variable    v ± w                          v·w (reduced)
//   variable, expression  e + v (v - e: -e pruned + v)   e·v
//   expression, number    e ± x (x - e: -e, x - offset)  x·e (pruned)
//   expression, expr.     a ± b                          a·b
// An owned expression on either side of `+` (on the left of `-`) takes the
// other operand as a pending term of its sum (lazy_expression.hpp) instead of
// being copied.
#pragma once

#include <cstdint>

#include "core/expression/expression.hpp"
#include "core/expression/lazy_expression.hpp"

namespace orvane::algebra {

/// One operand of an operator, as the caller found it.
class Operand {
public:
    enum class Kind : std::uint8_t { number, variable, expression, unsupported };

    static Operand of(double x) noexcept { return Operand(Kind::number, x, nullptr, nullptr, nullptr); }
    static Operand of(const VarRef& v) noexcept { return Operand(Kind::variable, 0.0, &v, nullptr, nullptr); }
    /// An expression read where it lives (a model's objective, under its lock).
    static Operand of(const Expression& e) noexcept { return Operand(Kind::expression, 0.0, nullptr, &e, nullptr); }
    /// An owned expression: `+` appends to its sum instead of copying it.
    static Operand of(LazyExpression& e) noexcept { return Operand(Kind::expression, 0.0, nullptr, nullptr, &e); }
    /// Anything else (an operator refuses it).
    static Operand unsupported() noexcept { return Operand(Kind::unsupported, 0.0, nullptr, nullptr, nullptr); }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] double number() const noexcept { return number_; }
    [[nodiscard]] const VarRef& variable() const noexcept { return *variable_; }
    /// The expression's value (an owned pending sum is worked out).
    [[nodiscard]] const Expression& expression() const { return lazy_ != nullptr ? lazy_->get() : *expression_; }
    /// The owned value, or nullptr for an expression read where it lives.
    [[nodiscard]] LazyExpression* owned() const noexcept { return lazy_; }
    /// The environment of a variable or expression operand.
    [[nodiscard]] const EnvHandle& env() const;

private:
    Operand(Kind k, double x, const VarRef* v, const Expression* e, LazyExpression* l) noexcept
        : kind_(k), number_(x), variable_(v), expression_(e), lazy_(l) {}

    Kind kind_;
    double number_;
    const VarRef* variable_;
    const Expression* expression_;
    LazyExpression* lazy_;
};

/// a + b. O(1) onto an owned expression, else O(n + m).
ExprResult<LazyExpression> add(const Operand& a, const Operand& b);
/// a - b. O(1) onto an owned left expression, else O(n + m).
ExprResult<LazyExpression> sub(const Operand& a, const Operand& b);
/// a · b. O(n·m).
ExprResult<LazyExpression> mul(const Operand& a, const Operand& b);
/// -a. O(n).
ExprResult<LazyExpression> neg(const Operand& a);
/// a ** n by repeated multiplication: 1 for n = 0, a itself for n = 1, then
/// the square (v·v for a variable, 1·e·e for an expression) multiplied by a
/// n - 2 more times. A modulus is refused first, then a negative n.
/// O(n) products.
ExprResult<LazyExpression> pow(const Operand& a, long long n, bool has_modulus);

/// target += b, target -= b, target *= b in place; a refusal leaves target
/// unchanged. `b` may be the target itself.
ExprResult<void> add_assign(Expression& target, const Operand& b);
ExprResult<void> sub_assign(Expression& target, const Operand& b);
ExprResult<void> mul_assign(Expression& target, const Operand& b);

/// A variable as the expression 1·v, an expression as a copy; other kinds
/// are refused as unsupported, naming `side` ("lhs") when given.
ExprResult<Expression> as_expression(const Operand& a, std::string_view side = {});

}  // namespace orvane::algebra
