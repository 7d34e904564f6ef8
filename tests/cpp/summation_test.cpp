// Tests of the running sum behind quicksum: what it takes while the items are
// read, that the result is the one of adding every item afterwards, and how
// it chooses its environment and in which order it fails.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "expression_support.hpp"
#include "payload_support.hpp"
#include "core/expression/algebra.hpp"
#include "core/expression/lazy_expression.hpp"
#include "core/expression/summation.hpp"
#include "serialization/convert/expression_writer.hpp"

namespace {

using expression_support::Env;
using expression_support::make_env;
using orvane::EnvHandle;
using orvane::ExprErrc;
using orvane::Expression;
using orvane::LazyExpression;
using orvane::VarRef;
using orvane::Vtype;
using orvane::algebra::Operand;
using orvane::algebra::Summation;
namespace algebra = orvane::algebra;

// Sums are compared through these bytes, so a NaN equals itself when its bits agree, which == on
// doubles would deny. Terms are written in stored order, so that order is part of what a
// comparison covers.
orvane::ser::Bytes observable(const Expression& e) {
    return payload_support::message_bytes(orvane::ser::ExpressionMessageWriter(e, orvane::ser::TermOrder::stored));
}

// Takes the result by value so that the expression can be moved out of it. An error becomes an
// exception carrying its text, which ends the test case before an empty result could be
// dereferenced.
LazyExpression must(orvane::ExprResult<LazyExpression> r) {
    if (!r) throw std::runtime_error("unexpected error: " + r.error().text);
    return std::move(*r);
}

/// One item as a caller hands it over: a number, a variable or an owned
/// expression made fresh for each use (a temporary nothing else holds).
struct Item {
    std::optional<double> number;
    // Not owned: the variable must outlive the item. The items here point into the vars of an Env
    // that lives as long as the test case.
    const VarRef* variable = nullptr;
    // Called anew on each use, so it has to give an equal expression every time. The first refused
    // expression is built three times: for the offer, for its environment and for the add.
    std::function<LazyExpression()> expression;

    // Passes on whatever f returns, so one helper serves the bool of offer and the result of add.
    // An item with no field set ends in the empty std::function, whose call throws
    // std::bad_function_call.
    template <class F>
    decltype(auto) with_operand(F&& f) const {
        if (number) return f(Operand::of(*number));
        if (variable != nullptr) return f(Operand::of(*variable));
        // Lives until f has returned, so an operand made from it must not be kept beyond that
        // call.
        LazyExpression e = expression();
        return f(Operand::of(e));
    }
};

Item number(double x) { return Item{x, nullptr, {}}; }
Item variable(const VarRef& v) { return Item{std::nullopt, &v, {}}; }
Item expression(std::function<LazyExpression()> make) { return Item{std::nullopt, nullptr, std::move(make)}; }

/// The sum of `items` offered while read, the refused ones added afterwards;
/// `taken` counts those taken while reading.
Expression summed(Summation sum, const std::vector<Item>& items, const std::optional<EnvHandle>& active_at_end,
                  std::size_t& taken) {
    std::vector<const Item*> waiting;
    taken = 0;
    for (const Item& item : items) {
        // Once one item waits, the && stops before offer is called again, so the taken items form
        // a prefix of the list. With x, n*n, 1.0, 4s, x the first is taken, the second refused,
        // and the last three wait without being offered.
        if (waiting.empty() && item.with_operand([&](const Operand& op) { return sum.offer(op); })) {
            ++taken;
            continue;
        }
        waiting.push_back(&item);
    }
    // Each waiting variable or expression overwrites the one before, so the last decides. Numbers
    // are passed over, and the value stays empty when nothing else waits.
    std::optional<EnvHandle> waiting_env;
    for (const Item* item : waiting)
        if (!item->number) item->with_operand([&](const Operand& op) { waiting_env = op.env(); });
    // Settled after the last offer and before the first add, because an add is checked against the
    // chosen environment. The final false says that reading the items raised no error of its own.
    auto settled = sum.choose_environment(active_at_end, waiting_env, false);
    if (!settled) throw std::runtime_error("unexpected error: " + settled.error().text);
    for (const Item* item : waiting) {
        auto done = item->with_operand([&](const Operand& op) { return sum.add(op); });
        if (!done) throw std::runtime_error("unexpected error: " + done.error().text);
    }
    LazyExpression out = std::move(sum).take();
    return out.get().clone();
}

/// `acc += item` for every item, in order.
Expression added_one_by_one(Expression acc, const std::vector<Item>& items) {
    for (const Item& item : items) {
        auto done = item.with_operand([&](const Operand& op) { return algebra::add_assign(acc, op); });
        if (!done) throw std::runtime_error("unexpected error: " + done.error().text);
    }
    return acc;
}

}  // namespace

TEST_CASE("summation: items taken while reading give the sum of adding them afterwards") {
    const Env env = make_env({Vtype::Binary, Vtype::Spin, Vtype::Integer});
    const VarRef& x = env.vars[0];
    const VarRef& s = env.vars[1];
    const VarRef& n = env.vars[2];
    const auto term = [&](const VarRef& v, double c) {
        // Capturing v by reference reaches the variable itself, not the parameter, so the item
        // stays usable after term has returned. c is copied because it ends with the call.
        return expression([&v, c] { return must(algebra::mul(Operand::of(v), Operand::of(c))); });
    };
    const auto pair = [&](const VarRef& a, const VarRef& b) {
        return expression([&a, &b] { return must(algebra::mul(Operand::of(a), Operand::of(b))); });
    };
    const Item quadratic = expression([&] {
        // Builds 0.5x - 2n + 3xs and then adds 0.0 for the pair s, n, so a zero quadratic
        // coefficient is exercised too.
        Expression e = Expression::from_two_terms(env.handle, x.id, 0.5, n.id, -2.0);
        e.add_quadratic(x.id, s.id, 3.0);
        e.add_quadratic(s.id, n.id, 0.0);
        return LazyExpression(std::move(e));
    });
    const Item square = pair(n, n);  // a diagonal entry: it and every later item wait
    const auto plus = [&](const VarRef& v, double c) {
        return expression([&v, c] { return must(algebra::add(Operand::of(v), Operand::of(c))); });
    };
    // Few terms past several batches, each variable's coefficients in an order
    // whose rounding shows ((0.1 + 0.2) + 0.3 is not (0.3 + 0.2) + 0.1), a few
    // other items between them.
    std::vector<Item> many;
    // The order matters: 1e16 + 1.0 rounds back to 1e16 and -1e16 then leaves 0, while adding the
    // two large values first would leave 1. The index k / 3 gives all three variables the same
    // coefficient before moving on, so each variable gets the list twice and then its first two
    // values.
    const std::vector<double> coefs = {1e16, 1.0, -1e16, 0.1, 0.2, 0.3, -0.0, 2.5, 1.0};
    for (std::size_t k = 0; k < 60; ++k) {
        const VarRef& v = env.vars[k % 3];
        many.push_back(term(v, coefs[(k / 3) % coefs.size()]));
        // Happens at k = 19, 39 and 59, for s, x and n in turn. With the number and the pair
        // below, many ends up with 65 items.
        if (k % 20 == 19) many.push_back(plus(v, 0.25));
        if (k == 30) many.push_back(number(-0.0));
        if (k == 45) many.push_back(pair(x, n));
    }

    struct Case {
        const char* name;
        std::vector<Item> items;
        std::size_t taken;
    };
    // In the first row 1e16 + 1 + 1 - 1e16 gives 0 from left to right although the exact sum is 2,
    // so regrouping the numbers would show.
    const std::vector<Case> cases = {
        {"numbers left to right", {number(1e16), number(1.0), number(1.0), number(-1e16)}, 4},
        {"numbers before the first variable", {number(0.5), number(-0.0), variable(x), number(2.0)}, 4},
        {"few terms and expressions", {term(x, 2.0), pair(x, s), variable(s), quadratic, term(n, -1.5)}, 5},
        {"a square and all after it wait", {variable(x), square, number(1.0), term(s, 4.0), variable(x)}, 1},
        {"a square first", {square, variable(x), quadratic}, 0},
        {"few terms past several batches", many, many.size()},
        {"a -0.0 that a later term turns into +0.0", {term(x, -0.0), term(s, 1.0), term(n, -0.0)}, 3},
        {"NaN and infinities", {term(x, NAN), term(s, INFINITY), term(x, 1.0), term(s, -INFINITY), term(n, -0.0)}, 5},
    };
    // Starts whose linear part holds -0.0: a coefficient, or inactive slots after a negation.
    const auto starts = [&] {
        // Built anew on each call, because the loop over the starts moves every one of them away.
        std::vector<Expression> out;
        out.push_back(Expression::from_term_with_offset(env.handle, s.id, 3.0, 1.0));
        out.push_back(Expression::from_term(env.handle, x.id, -0.0));
        out.push_back(Expression::neg(Expression::from_term(env.handle, n.id, 2.0)));
        return out;
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        CAPTURE(name);
        std::size_t taken = 0;
        const Expression expected = added_one_by_one(Expression::empty(env.handle), c.items);
        CHECK_EQ(observable(summed(Summation::from_nothing(env.handle), c.items, env.handle, taken)),
                 observable(expected));
        // Has to stand before the later calls of summed, which overwrite taken with their own
        // counts.
        CHECK_EQ(taken, c.taken);
        // Inferred from the items (when one has an environment): the same sum.
        if (std::any_of(c.items.begin(), c.items.end(), [](const Item& i) { return !i.number; }))
            CHECK_EQ(observable(summed(Summation::from_nothing(std::nullopt), c.items, std::nullopt, taken)),
                     observable(expected));
        // Onto a start, which stays as it was.
        for (Expression& first : starts()) {
            LazyExpression start(std::move(first));
            const auto before = observable(start.get());
            CHECK_EQ(observable(summed(Summation::onto(start), c.items, std::nullopt, taken)),
                     observable(added_one_by_one(start.get().clone(), c.items)));
            CHECK_EQ(observable(start.get()), before);
        }
    }
}

TEST_CASE("summation: the environment chosen and the order of failures") {
    // Both environments are declared alike, so what tells x from y is the environment each belongs
    // to, not its type.
    const Env a = make_env({Vtype::Binary});
    const Env b = make_env({Vtype::Binary});
    const VarRef& x = a.vars[0];
    const VarRef& y = b.vars[0];
    using Settled = Summation::Settled;

    SUBCASE("nothing to infer from") {
        for (const bool with_number : {false, true}) {
            Summation sum = Summation::from_nothing(std::nullopt);
            if (with_number) CHECK(sum.offer(Operand::of(2.0)));
            CHECK(sum.infers_environment(std::nullopt));
            const auto r = sum.choose_environment(std::nullopt, std::nullopt, false);
            REQUIRE(!r);
            CHECK_EQ(r.error().kind, ExprErrc::start_cannot_be_inferred);
            CHECK_EQ(r.error().text, "start cannot be inferred and no active environment found.");
        }
    }
    SUBCASE("the reading's error comes first when the environment is inferred") {
        Summation inferred = Summation::from_nothing(std::nullopt);
        CHECK(inferred.offer(Operand::of(x)));
        // x belongs to a and the waiting items to b. With false as the last argument the same
        // setup fails with different_envs, as the sum named second shows; a reading error outranks
        // that mismatch.
        CHECK_EQ(*inferred.choose_environment(std::nullopt, b.handle, true), Settled::reading_error_first);
        Summation active = Summation::from_nothing(std::nullopt);
        CHECK(active.offer(Operand::of(x)));
        CHECK(!active.infers_environment(a.handle));
        // Nothing has to be inferred when an environment is active, so the reading error does not
        // hold the choice back. The same goes for a sum onto a start.
        CHECK_EQ(*active.choose_environment(a.handle, std::nullopt, true), Settled::ready);
        LazyExpression start(Expression::empty(b.handle));
        Summation onto = Summation::onto(start);
        CHECK(!onto.infers_environment(std::nullopt));
        CHECK_EQ(*onto.choose_environment(std::nullopt, std::nullopt, true), Settled::ready);
    }
    SUBCASE("the last item's environment wins: the first early item of another fails") {
        Summation sum = Summation::from_nothing(std::nullopt);
        CHECK(sum.offer(Operand::of(1.0)));
        CHECK(sum.offer(Operand::of(x)));
        CHECK(!sum.offer(Operand::of(y)));  // another environment than the one assumed: it waits
        CHECK(!sum.offer(Operand::of(x)));  // and so does everything after it
        // The waiting items are y and then x, so a is the last environment and agrees with the x
        // taken early; y plays no part in the choice.
        const auto r = sum.choose_environment(std::nullopt, a.handle, false);
        CHECK(r.has_value());
        Summation second = Summation::from_nothing(std::nullopt);
        CHECK(second.offer(Operand::of(x)));
        const auto refused = second.choose_environment(std::nullopt, b.handle, false);
        REQUIRE(!refused);
        CHECK_EQ(refused.error().kind, ExprErrc::different_envs);
    }
    SUBCASE("the active environment is read again once reading is over") {
        // Numbers only: the sum moves to the environment active at the end.
        Summation numbers = Summation::from_nothing(a.handle);
        CHECK(numbers.offer(Operand::of(2.5)));
        CHECK_EQ(*numbers.choose_environment(b.handle, std::nullopt, false), Settled::ready);
        const LazyExpression moved = std::move(numbers).take();
        CHECK(moved.env().same(b.handle));
        // A variable of the first: refused now.
        Summation items = Summation::from_nothing(a.handle);
        CHECK(items.offer(Operand::of(x)));
        const auto r = items.choose_environment(b.handle, std::nullopt, false);
        REQUIRE(!r);
        CHECK_EQ(r.error().kind, ExprErrc::different_envs);
        // Without an active environment at the end, the items decide.
        Summation kept = Summation::from_nothing(a.handle);
        CHECK(kept.offer(Operand::of(x)));
        CHECK(kept.infers_environment(std::nullopt));
        CHECK_EQ(*kept.choose_environment(std::nullopt, std::nullopt, false), Settled::ready);
        CHECK(std::move(kept).take().env().same(a.handle));
    }
    SUBCASE("an environment in use makes the item wait, without locking it") {
        Summation sum = Summation::from_nothing(std::nullopt);
        {
            // The block bounds the life of the guard, so the environment is free again before the
            // steps that need it.
            const auto held = a.handle.read();
            CHECK(!sum.offer(Operand::of(x)));
        }
        // Also once the sum holds items of that environment.
        Summation started = Summation::from_nothing(a.handle);
        CHECK(started.offer(Operand::of(x)));
        LazyExpression twice = must(algebra::mul(Operand::of(x), Operand::of(2.0)));
        {
            const auto held = a.handle.read();
            CHECK(!started.offer(Operand::of(twice)));
        }
        // The lock is gone, yet the refusal lasts: after one refused item a sum takes nothing
        // more, not even the plain number offered next, which keeps the items in order.
        CHECK(!started.offer(Operand::of(twice)));
        CHECK(!sum.offer(Operand::of(1.0)));
        CHECK_EQ(*sum.choose_environment(std::nullopt, a.handle, false), Settled::ready);
        CHECK(sum.add(Operand::of(x)).has_value());
        CHECK(!sum.add(Operand::of(y)).has_value());
        CHECK(!sum.add(Operand::unsupported()).has_value());
        // Both failed adds must leave no trace: what remains is x alone with coefficient 1.
        CHECK_EQ(observable(std::move(sum).take().get()),
                 observable(Expression::from_term(a.handle, x.id, 1.0)));
    }
}
