/*
 * Carries out addition, subtraction, multiplication, negation, powers and the in-place forms on
 * operands that are numbers, variables or expressions. Results that fit a few terms stay unbuilt
 * as SmallTerms inside a LazyExpression, sums extend an owned left operand through its lazy form,
 * and the rest goes through Expression functions that build a new value. Binary operations refuse
 * unsupported operands first, and + and · then swap a leading number to the right, which leaves
 * fewer cases to tell apart. Mixed environments come back as error values, whereas two numbers are
 * a broken precondition and panic.
 */
#include "core/expression/algebra.hpp"

#include <memory>
#include <utility>

#include "core/panic.hpp"

namespace orvane::algebra {
namespace {

using Kind = Operand::Kind;
using Result = ExprResult<LazyExpression>;

Result value(Expression e) { return LazyExpression(std::move(e)); }

/// The few terms `t` over `env`, not built (small_terms.hpp).
Result few(const EnvHandle& env, const SmallTerms& t) { return LazyExpression(env, t); }

/// The few terms of an owned operand still kept as such, or nullptr.
const SmallTerms* few_terms(const Operand& e) {
    // Null both for a borrowed operand and for an owned one that no longer keeps its terms in the
    // small form; callers then fall back to the full Expression.
    const LazyExpression* owned = e.owned();
    return owned != nullptr ? owned->small() : nullptr;
}

Result value(ExprResult<Expression> e) {
    if (!e) return std::unexpected(std::move(e.error()));
    return LazyExpression(std::move(*e));
}

// Two numbers name no environment to build a result over, so they must be dealt with before an
// operator is called; getting here is a broken invariant, not a user error.
[[noreturn, gnu::cold]] void panic_no_expression_operand() {
    panic("an operator was given no variable or expression operand");
}

// Every binary operation asks this first. Once it has said no, a switch that lists number and
// variable can take its default branch to mean expression.
bool refused(const Operand& a, const Operand& b) {
    return a.kind() == Kind::unsupported || b.kind() == Kind::unsupported;
}

/// The operand's value as a shared snapshot for a pending term.
std::shared_ptr<const Expression> share(const Operand& e) {
    // A borrowed expression is cloned because its owner may change it while the term is still
    // pending; the snapshot has to keep the value it had when the operator ran.
    if (LazyExpression* owned = e.owned()) return owned->share();
    return std::make_shared<const Expression>(e.expression().clone());
}

/// e + x or e - x.
Result expression_plus_number(const Operand& e, double x, bool negate) {
    // An owned operand takes the number into its lazy form. A borrowed one must stay as it is, so
    // a clone gets the new offset: (2x + 3) - 5 keeps 2x and ends with offset -2.
    if (LazyExpression* owned = e.owned()) return owned->plus_number(x, negate);
    Expression r = e.expression().clone();
    r.set_offset(negate ? r.offset() - x : r.offset() + x);
    return value(std::move(r));
}

/// e + v or e - v.
Result expression_plus_variable(const Operand& e, const VarRef& v, bool negate) {
    if (LazyExpression* owned = e.owned()) {
        // plus_variable() receives a bare id, which would silently name another variable in a
        // foreign environment, so the check has to come before it. The Expression functions below
        // are given the whole VarRef instead.
        if (!same_environment(owned->env(), v.env)) return std::unexpected(expr_error::different_envs());
        return owned->plus_variable(v.id, negate);
    }
    return value(negate ? Expression::sub_variable(e.expression(), v) : Expression::add_variable(e.expression(), v));
}

/// a + b or a - b for two expressions.
Result expression_plus_expression(const Operand& a, const Operand& b, bool negate) {
    // Laziness follows the left operand: when a is borrowed, the sum is built in full even if b is
    // owned.
    if (LazyExpression* owned = a.owned()) {
        std::shared_ptr<const Expression> term = share(b);
        // Checked before the term is queued on a; the pending sum would otherwise mix ids of two
        // environments.
        if (!same_environment(owned->env(), term->env())) return std::unexpected(expr_error::different_envs());
        return owned->plus_expression(std::move(term), negate);
    }
    return value(negate ? Expression::sub(a.expression(), b.expression())
                        : Expression::add(a.expression(), b.expression()));
}

/// e · v.
Result expression_times_variable(const Operand& e, const VarRef& v) {
    if (const SmallTerms* t = few_terms(e)) {
        // An empty product means that the result does not fit the small form, and the general
        // multiplication below takes over. times_variable() sees just the id, so its product
        // counts for something only after the environments are found to match.
        if (auto product = t->times_variable(v.id)) {
            if (!same_environment(e.env(), v.env)) return std::unexpected(expr_error::different_envs());
            return few(e.env(), *product);
        }
    }
    return value(Expression::mul_variable(e.expression(), v));
}

/// v ± w: 1 at v, then ±1 at w.
Result two_variables(const VarRef& v, const VarRef& w, bool negate) {
    if (!same_environment(v.env, w.env)) return std::unexpected(expr_error::different_envs());
    // x - y becomes 1 at x and -1 at y. For x - x the same id is passed twice; no case is made of
    // it here.
    return few(v.env, SmallTerms::two_terms(v.id, 1.0, w.id, negate ? -1.0 : 1.0));
}

// The constant 1 over env: the result of a zeroth power and the first factor of an expression's
// square.
Expression one(const EnvHandle& env) {
    Expression r = Expression::empty(env);
    r.set_offset(1.0);
    return r;
}

/// a · b for an expression a (the running power) and any operand b.
ExprResult<Expression> times(const Expression& a, const Operand& b) {
    // b must be a variable or an expression. Numbers are not handled here, which is why
    // mul_assign() scales by them on its own.
    if (b.kind() == Kind::variable) return Expression::mul_variable(a, b.variable());
    return Expression::mul(a, b.expression());
}

/// The second power: v·v for a variable, (1·e)·e for an expression.
ExprResult<Expression> square(const Operand& a) {
    if (a.kind() == Kind::variable) {
        const VarRef& v = a.variable();
        Expression r = Expression::empty(v.env);
        r.add_quadratic(v.id, v.id, 1.0);
        return r;
    }
    // Starting from 1 sets the multiplication order that pow() carries on: ((1·e)·e)·e and so
    // forth, with the running power on the left.
    auto first = Expression::mul(one(a.env()), a.expression());
    if (!first) return first;
    return times(*first, a);
}

/// target ± the few terms `t` over `env`.
ExprResult<void> add_few(Expression& target, const EnvHandle& env, const SmallTerms& t, bool negate) {
    // add_small() is given terms without an environment, so a mismatch must be caught here, before
    // the target changes.
    if (!same_environment(target.env(), env)) return std::unexpected(expr_error::different_envs());
    target.add_small(t, negate);
    return {};
}

}  // namespace

const EnvHandle& Operand::env() const {
    if (kind_ == Kind::variable) return variable_->env;
    // An owned operand answers from its lazy form, so asking for the environment does not go
    // through expression(). Numbers and unsupported operands have none and end in the panic.
    if (kind_ == Kind::expression) return lazy_ != nullptr ? lazy_->env() : expression_->env();
    panic_no_expression_operand();
}

Result add(const Operand& a, const Operand& b) {
    if (refused(a, b)) return std::unexpected(expr_error::unsupported_operand());
    if (a.kind() == Kind::number) {
        if (b.kind() == Kind::number) panic_no_expression_operand();
        // 2 + x is computed as x + 2. The swap happens at most once, since b is known not to be a
        // number.
        return add(b, a);
    }
    if (a.kind() == Kind::variable) {
        const VarRef& v = a.variable();
        switch (b.kind()) {
            case Kind::number: return few(v.env, SmallTerms::term_with_offset(v.id, 1.0, b.number()));
            case Kind::variable: return two_variables(v, b.variable(), false);
            // v + e is taken as e + v, so an owned e can be extended lazily although it stands on
            // the right.
            default: return expression_plus_variable(b, v, false);
        }
    }
    switch (b.kind()) {
        case Kind::number: return expression_plus_number(a, b.number(), false);
        case Kind::variable: return expression_plus_variable(a, b.variable(), false);
        default: return expression_plus_expression(a, b, false);
    }
}

Result sub(const Operand& a, const Operand& b) {
    if (refused(a, b)) return std::unexpected(expr_error::unsupported_operand());
    switch (a.kind()) {
        case Kind::number: {
            const double x = a.number();
            if (b.kind() == Kind::variable) {
                const VarRef& v = b.variable();
                return few(v.env, SmallTerms::term_with_offset(v.id, -1.0, x));
            }
            if (b.kind() != Kind::expression) panic_no_expression_operand();
            const Expression& e = b.expression();
            Expression r = Expression::neg(e);
            // Overwrites the negated offset instead of adding to it: 5 - (2x + 3) negates to -2x -
            // 3, then the offset becomes 5 - 3 = 2.
            r.set_offset(x - e.offset());
            return value(std::move(r));
        }
        case Kind::variable: {
            const VarRef& v = a.variable();
            switch (b.kind()) {
                case Kind::number: return few(v.env, SmallTerms::term_with_offset(v.id, 1.0, -b.number()));
                case Kind::variable: return two_variables(v, b.variable(), true);
                // v - e is built as (-1)·e + v. Unlike addition, this does not extend an owned e,
                // as its existing terms have to change sign first.
                default: return value(Expression::add_variable(Expression::scale(b.expression(), -1.0), v));
            }
        }
        default:
            switch (b.kind()) {
                case Kind::number: return expression_plus_number(a, b.number(), true);
                case Kind::variable: return expression_plus_variable(a, b.variable(), true);
                default: return expression_plus_expression(a, b, true);
            }
    }
}

Result mul(const Operand& a, const Operand& b) {
    if (refused(a, b)) return std::unexpected(expr_error::unsupported_operand());
    if (a.kind() == Kind::number) {
        if (b.kind() == Kind::number) panic_no_expression_operand();
        return mul(b, a);
    }
    if (a.kind() == Kind::variable) {
        const VarRef& v = a.variable();
        switch (b.kind()) {
            case Kind::number: return few(v.env, SmallTerms::term(v.id, b.number()));
            case Kind::variable: {
                const VarRef& w = b.variable();
                // Has to precede the comparison of ids below: equal ids in different environments
                // are different variables.
                if (!same_environment(v.env, w.env)) return std::unexpected(expr_error::different_envs());
                // Distinct variables, say ids 2 and 5, stay a small pair. A square such as 2 and 2
                // is built as a full Expression with a quadratic entry of the variable with
                // itself.
                if (v.id != w.id) return few(v.env, SmallTerms::pair(v.id, w.id));
                Expression r = Expression::empty(v.env);
                r.add_quadratic(v.id, w.id, 1.0);
                return value(std::move(r));
            }
            default: return expression_times_variable(b, v);
        }
    }
    switch (b.kind()) {
        case Kind::number: {
            if (const SmallTerms* t = few_terms(a))
                if (auto scaled = t->scaled(b.number())) return few(a.env(), *scaled);
            return value(Expression::scale(a.expression(), b.number()));
        }
        case Kind::variable: return expression_times_variable(a, b.variable());
        default: return value(Expression::mul(a.expression(), b.expression()));
    }
}

// Does not call refused(): an unsupported operand breaks out of the switch to the error at the
// end, while a number panics.
Result neg(const Operand& a) {
    switch (a.kind()) {
        case Kind::variable: {
            const VarRef& v = a.variable();
            return few(v.env, SmallTerms::term(v.id, -1.0));
        }
        case Kind::expression: return value(Expression::neg(a.expression()));
        case Kind::number: panic_no_expression_operand();
        case Kind::unsupported: break;
    }
    return std::unexpected(expr_error::unsupported_operand());
}

// The modulus is refused before the exponent is looked at, so a call with both a modulus and a
// negative exponent reports the modulus.
Result pow(const Operand& a, long long n, bool has_modulus) {
    if (has_modulus) return std::unexpected(expr_error::modulus_not_supported());
    if (n < 0) return std::unexpected(expr_error::negative_exponent(n));
    if (n == 0) return value(one(a.env()));
    if (n == 1) return value(as_expression(a));
    auto power = square(a);
    // square() already covers n = 2, so the loop runs n - 2 times: for n = 4, k = 2 gives the
    // third power and k = 3 the fourth. A failed product ends the loop, and value() passes its
    // error on.
    for (long long k = 2; k < n && power; ++k) power = times(*power, a);
    return value(std::move(power));
}

ExprResult<void> add_assign(Expression& target, const Operand& b) {
    switch (b.kind()) {
        case Kind::number: target.set_offset(target.offset() + b.number()); return {};
        case Kind::variable: return target.add_variable_assign(b.variable(), 1.0);
        case Kind::expression: {
            // Few terms go straight into the target, which spares building an Expression for the
            // right-hand side just to add it.
            if (const SmallTerms* t = few_terms(b)) return add_few(target, b.env(), *t, false);
            return target.add_assign(b.expression());
        }
        case Kind::unsupported: break;
    }
    return std::unexpected(expr_error::unsupported_operand());
}

ExprResult<void> sub_assign(Expression& target, const Operand& b) {
    switch (b.kind()) {
        case Kind::number: target.set_offset(target.offset() - b.number()); return {};
        case Kind::variable: return target.add_variable_assign(b.variable(), -1.0);
        case Kind::expression: {
            // Same path as in add_assign(), with the sign carried by the negate flag rather than
            // by a negated copy of the terms.
            if (const SmallTerms* t = few_terms(b)) return add_few(target, b.env(), *t, true);
            return target.sub_assign(b.expression());
        }
        case Kind::unsupported: break;
    }
    return std::unexpected(expr_error::unsupported_operand());
}

ExprResult<void> mul_assign(Expression& target, const Operand& b) {
    switch (b.kind()) {
        case Kind::number: target.scale_assign(b.number()); return {};
        case Kind::variable:
        case Kind::expression: {
            // The product is complete before the target is assigned. A failure therefore leaves
            // the target as it was, and b may refer to the target itself, as in e *= e.
            auto product = times(target, b);
            if (!product) return std::unexpected(std::move(product.error()));
            target = std::move(*product);
            return {};
        }
        case Kind::unsupported: break;
    }
    return std::unexpected(expr_error::unsupported_operand());
}

// Gives an Expression of its own, independent of the operand. A number is not promoted to a
// constant but refused with an error, like an unsupported operand; `side` goes into that error.
ExprResult<Expression> as_expression(const Operand& a, std::string_view side) {
    switch (a.kind()) {
        case Kind::variable: {
            const VarRef& v = a.variable();
            return Expression::from_term(v.env, v.id, 1.0);
        }
        case Kind::expression: {
            if (const SmallTerms* t = few_terms(a)) return Expression::from_small(a.env(), *t);
            return a.expression().clone();
        }
        default: return std::unexpected(expr_error::unsupported_operand(side));
    }
}

}  // namespace orvane::algebra
