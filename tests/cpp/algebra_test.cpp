// Tests of the operator algebra: the results for each pair of operand kinds,
// the refusals, one power algorithm for variables and expressions, pending
// sums against eager sums, and comparisons.
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "payload_support.hpp"
#include "testing.hpp"
#include "core/constraint/comparison.hpp"
#include "core/environment/environment.hpp"
#include "core/expression/algebra.hpp"
#include "core/expression/lazy_expression.hpp"
#include "serialization/convert/expression_writer.hpp"

namespace {

using orvane::EnvHandle;
using orvane::Environment;
using orvane::ExprErrc;
using orvane::Expression;
using orvane::LazyExpression;
using orvane::VarRef;
using orvane::Vtype;
using orvane::algebra::Operand;
namespace algebra = orvane::algebra;

// An environment with its variables in order of creation. The tests rely on that order: vars[i] is
// the variable made from the i-th type given to make_env, and a later one has the higher id.
struct Env {
    EnvHandle handle;
    std::vector<VarRef> vars;
};

Env make_env(std::initializer_list<Vtype> types) {
    Env env{Environment::create(), {}};
    for (const Vtype t : types) {
        // The number is taken before the variable is appended, so the names run v0, v1 and so on
        // without repeats; the types {Binary, Integer} give v0 and v1.
        std::string name = "v";
        name += std::to_string(env.vars.size());
        auto v = orvane::add_variable(env.handle, name, t, std::nullopt);
        // Throws instead of using a check macro, so a failed setup ends the test case before it
        // works with a missing variable.
        if (!v) throw std::runtime_error("variable creation failed");
        env.vars.push_back(*v);
    }
    return env;
}

/// Everything observable about an expression: its message bytes (offset,
/// every slot value and flag, parts present or absent, terms in order).
orvane::ser::Bytes observable(const Expression& e) {
    // Terms are written in stored order, so two expressions with equal terms in a different order
    // count as different. Comparing bytes also tells -0.0 from 0.0 and lets a NaN match an
    // identical NaN, neither of which == on doubles would do.
    return payload_support::message_bytes(orvane::ser::ExpressionMessageWriter(e, orvane::ser::TermOrder::stored));
}

// Unwraps an operator result into an expression of its own. Calling get() works out what is still
// pending, and the clone is needed because r ends with this call.
Expression value(orvane::ExprResult<LazyExpression> r) {
    if (!r) throw std::runtime_error("unexpected error: " + r.error().text);
    return r->get().clone();
}

// The counterpart of value for functions that return a finished Expression: it moves the result
// out, or throws with the error's text.
Expression must(orvane::ExprResult<Expression> r) {
    if (!r) throw std::runtime_error("unexpected error: " + r.error().text);
    return std::move(*r);
}

// The two power algorithms that variables and expressions used to have, kept
// here as the reference.
Expression old_variable_power(const VarRef& v, long long n) {
    // The empty product is the constant 1, with no term for v at all.
    if (n == 0) {
        Expression r = Expression::empty(v.env);
        r.set_offset(1.0);
        return r;
    }
    // A square is entered directly as a diagonal pair, without passing through mul_variable.
    if (n == 2) {
        Expression r = Expression::empty(v.env);
        r.add_quadratic(v.id, v.id, 1.0);
        return r;
    }
    // Starts with one factor already in place, so n = 4 takes three multiplications (k = 1, 2, 3).
    // A negative n would skip the loop and return v, so callers must pass zero or more.
    Expression r = Expression::from_term(v.env, v.id, 1.0);
    for (long long k = 1; k < n; ++k) r = must(Expression::mul_variable(r, v));
    return r;
}

Expression old_expression_power(const Expression& e, long long n) {
    // The first power is a plain copy. Going through the loop would multiply the constant 1 by e,
    // which is a different computation on the stored values.
    if (n == 1) return e.clone();
    Expression r = Expression::empty(e.env());
    r.set_offset(1.0);
    // Starts from the constant 1, so here n = 3 takes three multiplications, one more than the
    // variable version needs.
    for (long long k = 0; k < n; ++k) r = must(Expression::mul(r, e));
    return r;
}

}  // namespace

TEST_CASE("algebra: each pair of operand kinds") {
    const Env env = make_env({Vtype::Binary, Vtype::Integer});
    const VarRef& x = env.vars[0];
    const VarRef& n = env.vars[1];
    // e is 2n + x with no constant; most expected values below are worked out from it.
    const Expression e = must(Expression::add_variable(Expression::from_term(env.handle, n.id, 2.0), x));
    LazyExpression owned(e.clone());

    // Numbers commute with the other operand in + and *.
    CHECK_EQ(observable(value(algebra::add(Operand::of(3.0), Operand::of(x)))),
             observable(Expression::from_term_with_offset(env.handle, x.id, 1.0, 3.0)));
    CHECK_EQ(observable(value(algebra::add(Operand::of(x), Operand::of(3.0)))),
             observable(value(algebra::add(Operand::of(3.0), Operand::of(x)))));
    // The number becomes the offset and the variable gets the coefficient -1: 3 - x is stored as
    // -1·x + 3.
    CHECK_EQ(observable(value(algebra::sub(Operand::of(3.0), Operand::of(x)))),
             observable(Expression::from_term_with_offset(env.handle, x.id, -1.0, 3.0)));
    CHECK_EQ(observable(value(algebra::mul(Operand::of(2.5), Operand::of(e)))),
             observable(Expression::scale(e, 2.5)));
    // v - e is the pruned negation of e plus v.
    CHECK_EQ(observable(value(algebra::sub(Operand::of(x), Operand::of(e)))),
             observable(must(Expression::add_variable(Expression::scale(e, -1.0), x))));
    // x - e negates e and puts x - offset in front.
    Expression expected = Expression::neg(e);
    // With no constant in e the offset is 4 - 0 = 4, and the terms are -2n and -x.
    expected.set_offset(4.0 - e.offset());
    CHECK_EQ(observable(value(algebra::sub(Operand::of(4.0), Operand::of(e)))), observable(expected));
    // An owned expression takes the other operand as a pending term; the
    // value is the one of the same expression read where it lives.
    CHECK_EQ(observable(value(algebra::add(Operand::of(owned), Operand::of(e)))),
             observable(value(algebra::add(Operand::of(e), Operand::of(e)))));
    // The expected value is e - x, so the addition above must not have written its pending term
    // into owned.
    CHECK_EQ(observable(value(algebra::sub(Operand::of(owned), Operand::of(x)))),
             observable(must(Expression::sub_variable(e, x))));
    CHECK_EQ(observable(value(algebra::mul(Operand::of(x), Operand::of(n)))),
             observable(value(algebra::mul(Operand::of(n), Operand::of(x)))));
}

TEST_CASE("algebra: refusals leave the operands as they were") {
    // Both environments hold a single binary variable, so slot and type agree and only the
    // environment itself can cause the refusal.
    const Env a = make_env({Vtype::Binary});
    const Env b = make_env({Vtype::Binary});
    Expression target = Expression::from_term(a.handle, a.vars[0].id, 1.0);
    const auto before = observable(target);
    const Operand other = Operand::of(b.vars[0]);
    // Covers variable with variable and expression with variable, across +, - and *.
    for (const auto& r : {algebra::add(Operand::of(a.vars[0]), other), algebra::sub(Operand::of(target), other),
                          algebra::mul(Operand::of(target), other)}) {
        REQUIRE(!r);
        CHECK_EQ(r.error().kind, ExprErrc::different_envs);
        CHECK_EQ(r.error().text, "operation on two variables from different environments is not supported");
    }
    // All three assignments run while the list is built, before the first check; the comparison
    // with the earlier bytes after the loop then covers them together.
    for (const auto& r : {algebra::add_assign(target, other), algebra::mul_assign(target, other),
                          algebra::add_assign(target, Operand::unsupported())}) {
        CHECK(!r);
    }
    CHECK_EQ(observable(target), before);
    // Here the unsupported operand stands on the left; the add_assign above had it on the right.
    const auto refused = algebra::mul(Operand::unsupported(), Operand::of(target));
    CHECK_EQ(refused.error().kind, ExprErrc::unsupported_operand);
    CHECK_EQ(refused.error().text, "unsupported type for operation");
    CHECK_EQ(algebra::pow(Operand::of(target), -3, false).error().text,
             "Expected a non-negative number, received: -3");
    // The modulus is refused before the exponent is looked at.
    CHECK_EQ(algebra::pow(Operand::of(target), -3, true).error().text, "the parameter 'mod' is not supported.");
}

TEST_CASE("algebra: one power for variables and expressions, as both used to be") {
    // One variable of each of these types, because reducing a repeated factor depends on the type:
    // a binary value squares to itself, a spin value to 1.
    const Env env = make_env({Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Expression> bases;
    // Each base is 2v - 1. Its square 4v² - 4v + 1 comes to 1 for a binary v and to 5 - 4v for a
    // spin v, so terms cancel or move into the offset.
    for (const VarRef& v : env.vars) bases.push_back(Expression::from_term_with_offset(env.handle, v.id, 2.0, -1.0));
    // mixed is 0.5·v3 + v1 + 3·v0·v2, so its powers multiply linear and quadratic parts of
    // different types together.
    Expression mixed = must(Expression::add_variable(Expression::from_term(env.handle, env.vars[3].id, 0.5), env.vars[1]));
    mixed.add_quadratic(env.vars[0].id, env.vars[2].id, 3.0);
    bases.push_back(mixed.clone());
    bases.push_back(Expression::scale(mixed, nan));  // inactive slots holding NaN
    // The range takes in the special cases of the reference algorithms (0, 1 and 2) and goes on
    // into powers that need repeated multiplication.
    for (long long n = 0; n <= 6; ++n) {
        CAPTURE(n);
        for (const VarRef& v : env.vars)
            CHECK_EQ(observable(value(algebra::pow(Operand::of(v), n, false))), observable(old_variable_power(v, n)));
        for (const Expression& e : bases)
            CHECK_EQ(observable(value(algebra::pow(Operand::of(e), n, false))), observable(old_expression_power(e, n)));
    }
}

// Applies the same random steps to a lazy and an eager sum and compares them once per round, after
// 30 steps, so that many terms are pending when the lazy one is first read.
TEST_CASE("algebra: a pending sum is the eager sum at the time of writing") {
    const Env env = make_env({Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real});
    // The fixed seed makes a failing sequence repeat on the next run with the same standard
    // library.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 5);
    std::uniform_int_distribution<std::size_t> var(0, env.vars.size() - 1);
    for (int round = 0; round < 50; ++round) {
        LazyExpression lazy(Expression::empty(env.handle));
        Expression eager = Expression::empty(env.handle);
        for (int step = 0; step < 30; ++step) {
            const bool negate = pick(rng) % 2 == 0;
            const VarRef& v = env.vars[var(rng)];
            const VarRef& w = env.vars[var(rng)];
            Expression term = Expression::empty(env.handle);
            // Of the six values drawn, 0 to 3 pick one case each, while 4 and 5 both reach the
            // default, so a third of the steps add a product of three factors.
            switch (pick(rng)) {
                case 0:
                    lazy = lazy.plus_number(1.25, negate);
                    eager.set_offset(negate ? eager.offset() - 1.25 : eager.offset() + 1.25);
                    // Numbers and variables have lazy operations of their own, so continue goes
                    // straight to the next step; the cases that end in break fall through to
                    // plus_expression below the switch.
                    continue;
                case 1:
                    lazy = lazy.plus_variable(v.id, negate);
                    eager.add_linear(v.id, negate ? -1.0 : 1.0);
                    continue;
                case 2: term.add_quadratic(v.id, v.id, 0.5); break;  // a diagonal entry
                // v and w are drawn independently and may be the same variable, so this case can
                // produce a diagonal entry as well.
                case 3: term.add_quadratic(v.id, w.id, -2.0); break;
                default: {
                    // The factors may repeat: when v and w are both the integer variable, the
                    // product is its cube.
                    const orvane::VarId three[] = {v.id, w.id, env.vars[2].id};
                    term.add_product_term(three, 1.5);
                    term.add_linear(w.id, 3.0);
                }
            }
            // The lazy sum gets a shared, constant copy of the term, which can stay alive after
            // this step's local term is gone.
            lazy = lazy.plus_expression(std::make_shared<const Expression>(term.clone()), negate);
            eager = must(negate ? Expression::sub(eager, term) : Expression::add(eager, term));
        }
        CHECK_EQ(observable(lazy.get()), observable(eager));
    }
}

TEST_CASE("algebra: a pending sum keeps the types its terms were written with") {
    const Env env = make_env({Vtype::Integer});
    const VarRef& n = env.vars[0];
    Expression square = Expression::empty(env.handle);
    square.add_quadratic(n.id, n.id, 1.0);
    LazyExpression sum(square.clone());
    // The sum is now n² + n², with the second square still pending.
    sum = sum.plus_expression(std::make_shared<const Expression>(square.clone()), false);
    // The slot becomes a binary variable before the sum is worked out.
    orvane::remove_variable(env.handle, n.id);
    REQUIRE(orvane::add_variable(env.handle, "b", Vtype::Binary, std::nullopt));
    // The two squares add up to 1 + 1 = 2 on the diagonal. Reading the slot's type only now would
    // treat them as squares of a binary variable and put the 2 into the linear part, which the
    // next check expects to be 0.
    CHECK_EQ(sum.get().quadratic_coefficient(n.id, n.id), 2.0);
    CHECK_EQ(sum.get().get_linear(n.id).value(), 0.0);
}

TEST_CASE("comparison: sides, constants and refusals") {
    const Env env = make_env({Vtype::Binary, Vtype::Binary});
    const VarRef& x = env.vars[0];
    const VarRef& y = env.vars[1];
    // e is 2x + 3, so e <= y must become 2x - y <= -3: variables gather on the left and the
    // constant changes sides.
    const Expression e = Expression::from_term_with_offset(env.handle, x.id, 2.0, 3.0);
    auto c = orvane::compare(Operand::of(e), Operand::of(y), orvane::Comparator::Le);
    REQUIRE(c);
    CHECK_EQ(c->rhs, -3.0);
    CHECK_EQ(c->lhs->offset(), 0.0);
    CHECK_EQ(c->lhs->get_linear(y.id).value(), -1.0);
    CHECK(!c->name);
    // With no constant on the left, the number on the right stays as it is.
    c = orvane::compare(Operand::of(x), Operand::of(5.0), orvane::Comparator::Ge);
    REQUIRE(c);
    CHECK_EQ(c->rhs, 5.0);
    // The pair of names supplies the word used in the message, so each side is refused in turn to
    // show that the right name is picked.
    CHECK_EQ(orvane::compare(Operand::unsupported(), Operand::of(1.0), orvane::Comparator::Eq, {"lhs", "rhs"})
                 .error()
                 .text,
             "unsupported type for lhs in operation");
    CHECK_EQ(orvane::compare(Operand::of(x), Operand::unsupported(), orvane::Comparator::Eq, {"lhs", "rhs"})
                 .error()
                 .text,
             "unsupported type for rhs in operation");
    const Env other = make_env({Vtype::Binary});
    CHECK_EQ(orvane::compare(Operand::of(x), Operand::of(other.vars[0]), orvane::Comparator::Eq).error().kind,
             ExprErrc::different_envs);
}

namespace {

/// The observable value and the stored item counts (runs of inactive values among them).
struct Seen {
    // Equal message bytes do not prove equal storage, so the number of inactive runs and of
    // quadratic rows is compared along with them.
    orvane::ser::Bytes bytes;
    std::size_t runs;
    std::size_t quadratic_rows;
    bool operator==(const Seen&) const = default;
};

Seen seen(const Expression& e) { return Seen{observable(e), e.storage().inactive_runs, e.storage().quadratic_rows}; }

// Used when a comparison fails. It gives only the length of the bytes and the number of runs, so
// two values that print alike may still differ in content or in quadratic_rows.
doctest::String text_of(const Seen& s) {
    std::string out = std::to_string(s.bytes.size()) + " bytes, " + std::to_string(s.runs) + " runs";
    return doctest::String(out.c_str());
}

/// An operator result that must still be few terms.
LazyExpression few(orvane::ExprResult<LazyExpression> r) {
    // An error throws, but a result that is no longer few terms only fails the check, so its value
    // is still returned and compared.
    if (!r) throw std::runtime_error("unexpected error: " + r.error().text);
    CHECK(r->small() != nullptr);
    return std::move(*r);
}

}  // namespace

namespace doctest {
// The specialisation has to stand in doctest's namespace and ahead of the first CHECK_EQ on a
// Seen, since that use would otherwise instantiate the general template.
template <>
struct StringMaker<Seen> {
    static String convert(const Seen& s) { return text_of(s); }
};
}  // namespace doctest

TEST_CASE("algebra: few-term temporaries are the eager values to the last bit") {
    const Env env = make_env({Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real, Vtype::Binary});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Signed zeros, NaN and infinities are included because a shortcut that is right for ordinary
    // numbers can still change their bits.
    const double numbers[] = {2.5, -1.0, 0.0, -0.0, nan, inf, -inf};
    const auto& vars = env.vars;

    // Accumulators: empty, with -0.0 coefficients (below and above the
    // operands' slots), with NaN in inactive slots, with quadratic entries.
    std::vector<Expression> accumulators;
    accumulators.push_back(Expression::empty(env.handle));
    // Negative zero reveals needless additions: -0.0 + 0.0 gives 0.0, so a path that adds zero to
    // a slot it should skip changes the stored sign.
    Expression neg_zeros = Expression::from_term(env.handle, vars[1].id, -0.0);
    neg_zeros.add_linear(vars[4].id, -0.0);
    accumulators.push_back(neg_zeros.clone());
    Expression nan_slots = Expression::from_term(env.handle, vars[3].id, 1.5);
    // Multiplying by NaN turns zeros into NaN as well, so the slots without a term hold NaN too.
    nan_slots.scale_assign(nan);
    accumulators.push_back(nan_slots.clone());
    // Combines an offset of -0.0 with an off-diagonal pair and the square of an integer variable,
    // so linear additions meet existing quadratic rows.
    Expression with_pairs = Expression::from_term_with_offset(env.handle, vars[2].id, 1.0, -0.0);
    with_pairs.add_quadratic(vars[0].id, vars[3].id, 2.0);
    with_pairs.add_quadratic(vars[2].id, vars[2].id, 1.0);
    accumulators.push_back(with_pairs.clone());

    // Every way to take a few-term value in: in place, by quicksum's early
    // addition, and as the right side of a comparison.
    const auto check_additions = [&](LazyExpression& t, const Expression& eager) {
        for (const Expression& start : accumulators) {
            for (const bool negate : {false, true}) {
                Expression direct = start.clone();
                Expression reference = start.clone();
                // The few-term operand goes through the operator algebra, while the reference
                // below takes the eager expression directly; both start from the same accumulator.
                REQUIRE((negate ? algebra::sub_assign(direct, Operand::of(t)) : algebra::add_assign(direct, Operand::of(t))));
                REQUIRE((negate ? reference.sub_assign(eager) : reference.add_assign(eager)));
                CHECK_EQ(seen(direct), seen(reference));
            }
            Expression early = start.clone();
            // Dereferences small(), so t must still be few terms here. The reference is
            // add_assign_typed, not the plain add_assign used above.
            early.add_small(*t.small(), false);
            Expression typed = start.clone();
            typed.add_assign_typed(eager, false, {});
            CHECK_EQ(seen(early), seen(typed));
        }
        // The accumulator with -0.0 coefficients is compared first as the right side and then,
        // below, as the left, so a few-term value is taken in from either position.
        auto c = orvane::compare(Operand::of(t), Operand::of(accumulators[1]), orvane::Comparator::Le);
        auto e = orvane::compare(Operand::of(eager), Operand::of(accumulators[1]), orvane::Comparator::Le);
        REQUIRE((c && e));
        CHECK_EQ(seen(*c->lhs), seen(*e->lhs));
        auto r = orvane::compare(Operand::of(accumulators[1]), Operand::of(t), orvane::Comparator::Ge);
        auto q = orvane::compare(Operand::of(accumulators[1]), Operand::of(eager), orvane::Comparator::Ge);
        REQUIRE((r && q));
        CHECK_EQ(seen(*r->lhs), seen(*q->lhs));
    };
    // t, and t with a number added and taken away, against the eager value.
    const auto check = [&](LazyExpression t, const Expression& eager) {
        // Reads a copy, because check_additions needs t itself to be still few terms.
        CHECK_EQ(seen(LazyExpression(t).get()), seen(eager));
        check_additions(t, eager);
        for (const double x : numbers) {
            LazyExpression plus = few(algebra::add(Operand::of(t), Operand::of(x)));
            // The expected value changes the offset with plain double arithmetic and leaves the
            // other parts of the eager expression as they were.
            Expression eager_plus = eager.clone();
            eager_plus.set_offset(eager.offset() + x);
            Expression plus_value = plus.get();
            if (std::isnan(eager.offset()) && std::isnan(x)) {
                // Of two NaN operands, which one a sum gives back is the
                // compiler's choice (the operands of + commute), and it may
                // differ between two places: only a NaN is asked for there.
                CHECK(std::isnan(plus_value.offset()));
                // Takes over the reference's NaN so that the comparison below can still check the
                // remaining bytes.
                plus_value.set_offset(eager_plus.offset());
            }
            CHECK_EQ(seen(plus_value), seen(eager_plus));
            // Subtraction needs no exception for two NaNs: its operands do not commute, so the
            // exact bits are compared.
            LazyExpression minus = few(algebra::sub(Operand::of(t), Operand::of(x)));
            Expression eager_minus = eager.clone();
            eager_minus.set_offset(eager.offset() - x);
            CHECK_EQ(seen(minus.get()), seen(eager_minus));
            // Scaling keeps few terms only where it leaves no trace in the
            // inactive slots; otherwise it builds its operand (a copy here).
            LazyExpression operand = t;
            // Only success is required here, not a few-term result, since which numbers allow one
            // depends on the operand.
            auto scaled = algebra::mul(Operand::of(operand), Operand::of(x));
            REQUIRE(scaled);
            CHECK_EQ(seen(scaled->get()), seen(Expression::scale(eager, x)));
        }
    };

    for (const VarRef& v : vars) {
        CAPTURE(orvane::index_of(v.id));
        for (const double x : numbers) {
            CAPTURE(x);
            check(few(algebra::mul(Operand::of(x), Operand::of(v))), Expression::from_term(env.handle, v.id, x));
            check(few(algebra::mul(Operand::of(v), Operand::of(x))), Expression::from_term(env.handle, v.id, x));
            check(few(algebra::add(Operand::of(v), Operand::of(x))),
                  Expression::from_term_with_offset(env.handle, v.id, 1.0, x));
            // The expected offset is -x, not 0 - x: for x = 0.0 it is -0.0, and the bytes tell the
            // two apart.
            check(few(algebra::sub(Operand::of(v), Operand::of(x))),
                  Expression::from_term_with_offset(env.handle, v.id, 1.0, -x));
            check(few(algebra::sub(Operand::of(x), Operand::of(v))),
                  Expression::from_term_with_offset(env.handle, v.id, -1.0, x));
            for (const VarRef& w : vars) {
                // (x·v)·w and w·(x·v): few terms while w lies above v.
                const Expression term = Expression::from_term(env.handle, v.id, x);
                // The eager product is the reference for both orders of the factors.
                const Expression product = must(Expression::mul_variable(term, w));
                LazyExpression left = few(algebra::mul(Operand::of(x), Operand::of(v)));
                auto right_first = algebra::mul(Operand::of(w), Operand::of(left));
                auto left_first = algebra::mul(Operand::of(left), Operand::of(w));
                REQUIRE((right_first && left_first));
                // The bound is strict: with v as the second variable, a w in slots 2 to 4 keeps
                // few terms, while w = v or the first variable does not.
                CHECK_EQ(right_first->small() != nullptr, w.id > v.id);
                CHECK_EQ(seen(right_first->get()), seen(product));
                // A product that is still few terms goes through the whole set of additions and
                // scalings; a built one is compared by value and storage only.
                if (left_first->small() != nullptr) check(std::move(*left_first), product);
                else CHECK_EQ(seen(left_first->get()), seen(product));
            }
        }
        check(few(algebra::neg(Operand::of(v))), Expression::from_term(env.handle, v.id, -1.0));
        for (const VarRef& w : vars) {
            // w also runs over v itself, so v + v and v - v are covered, where both terms fall on
            // one slot and give 2 and 0.
            check(few(algebra::add(Operand::of(v), Operand::of(w))),
                  Expression::from_two_terms(env.handle, v.id, 1.0, w.id, 1.0));
            check(few(algebra::sub(Operand::of(v), Operand::of(w))),
                  Expression::from_two_terms(env.handle, v.id, 1.0, w.id, -1.0));
            Expression square = Expression::empty(env.handle);
            square.add_quadratic(v.id, w.id, 1.0);
            auto pair = algebra::mul(Operand::of(v), Operand::of(w));
            REQUIRE(pair);
            CHECK_EQ(pair->small() != nullptr, v.id != w.id);  // x·x reads a type: built at once
            // pair is moved into check, which is fine because nothing reads it afterwards.
            if (pair->small() != nullptr) check(std::move(*pair), square);
            else CHECK_EQ(seen(pair->get()), seen(square));
        }
    }
}

TEST_CASE("algebra: a product meets a variable slot its environment lacks as an error value") {
    // As an expression decoded into an environment without its variables:
    // the reductions of x5·x5 and x0·x5·x5 read the type of slot 5.
    const Env env = make_env({Vtype::Binary, Vtype::Spin});
    // The environment has slots 0 and 1 only; an id can be made from the index 5 without a
    // variable behind it.
    const orvane::VarId lacking = orvane::varid_from_index(5);
    const char* const text = "variable slot: index out of bounds: the len is 2 but the index is 5";
    // e is 2·x5 + x0. Building it succeeds, because linear terms need no type.
    Expression e = Expression::from_term(env.handle, lacking, 2.0);
    e.add_linear(env.vars[0].id, 1.0);
    Expression quadratic = Expression::empty(env.handle);
    quadratic.add_quadratic(env.vars[0].id, lacking, 1.0);  // no type read off the diagonal

    // e·e contains x5·x5, and the other two pairs contain x0·x5·x5 with the factors in either
    // order, so each product has to look up the type of slot 5.
    for (const auto& [a, b] : {std::pair{&e, &e}, std::pair{&quadratic, &e}, std::pair{&e, &quadratic}}) {
        auto product = Expression::mul(*a, *b);
        REQUIRE_FALSE(product);
        // Inside a product the fatal condition comes back as an ordinary error value, so no
        // exception passes through Expression::mul.
        CHECK_EQ(product.error().kind, ExprErrc::internal_panic);
        CHECK_EQ(product.error().text, text);
    }
    auto by_variable = Expression::mul_variable(quadratic, VarRef{env.handle, lacking});
    REQUIRE_FALSE(by_variable);
    CHECK_EQ(by_variable.error().text, text);
    // Putting e in place of x0 in x0·x5 gives 2·x5·x5 + x0·x5, whose first term needs the missing
    // type.
    auto substituted = Expression::substitute(quadratic, env.vars[0], e);  // e·x5
    REQUIRE_FALSE(substituted);
    CHECK_EQ(substituted.error().text, text);

    // Outside a product it is the same fatal error, raised once the
    // environment is unlocked: the environment stays usable.
    const orvane::VarId factors[] = {lacking, env.vars[0].id, lacking};
    try {
        quadratic.add_product_term(factors, 1.0);
        // Reached only when add_product_term returns normally, which would mean the missing slot
        // went unnoticed.
        FAIL_TEXT("no fatal error");
    } catch (const orvane::Panic& p) {
        CHECK_EQ(p.text(), text);
    }
    // An exception leaving while the lock was held would have poisoned the handle. Reading a type
    // afterwards shows that the environment can still be locked and holds its data.
    CHECK_FALSE(env.handle.poisoned());
    CHECK_EQ(orvane::vtype_of(env.handle, 1), Vtype::Spin);
}
