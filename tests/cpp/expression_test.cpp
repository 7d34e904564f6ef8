// Tests of the expression core: term insertion and its reductions, the
// arithmetic, inactive slots, listings, queries and equality.
#include "expression_support.hpp"
#include "core/expression/indexed_entries.hpp"

namespace {

using namespace expression_support;

// ---------------------------------------------------------------------------
// Sparse entry storage

TEST_CASE("expression: sparse entries behave as an ordered map") {
    // Ids in ascending runs (no index), at random (hashed index), with erasures and merges.
    std::mt19937_64 rng(5);
    // Every operation is applied to the storage and to a std::map, which serves as the reference.
    // A small range hits the same ids again and again, a large one spreads them out.
    for (const std::uint32_t range : {6u, 40u, 5000u}) {
        orvane::expression_detail::IndexedEntries<int> entries;
        std::map<std::uint32_t, int> model;
        std::uint32_t next_ascending = 0;
        for (int step = 0; step < 6000; ++step) {
            const std::uint32_t r = static_cast<std::uint32_t>(rng() % 100);
            // The ascending ids wrap at twice the range, so they also reach ids the random branch
            // can't produce: with a range of 6 they run from 0 to 11, the random ones from 0 to 5.
            const std::uint32_t k = r < 30 ? next_ascending++ % (range * 2) : static_cast<std::uint32_t>(rng() % range);
            // Out of 100 values of r, 70 insert or increment, 5 erase one id, 3 erase by
            // predicate, 2 normalize and the remaining 20 look up.
            if (r < 70) {
                auto [value, inserted] = entries.find_or_insert(id(k), [] { return 0; });
                // This must come before model[k] below, which creates the key and would make the
                // count 1 in every case.
                CHECK_EQ(inserted, model.count(k) == 0);
                *value += 1;
                model[k] += 1;
            } else if (r < 75) {
                // The id may be absent, in which case the erasure must change nothing, as in the
                // map.
                entries.erase(id(k));
                model.erase(k);
            } else if (r < 78) {
                // Removes a whole residue class at once. With k = 9, the ids 2, 9, 16 and so on go
                // from both containers.
                entries.erase_if([&](VarId v, int) { return orvane::index_of(v) % 7 == k % 7; });
                std::erase_if(model, [&](const auto& kv) { return kv.first % 7 == k % 7; });
            } else if (r < 80) {
                entries.normalize();
                CHECK(entries.normalized());
            } else {
                const int* found = entries.find(id(k));
                CHECK_EQ(found != nullptr, model.count(k) == 1);
                if (found != nullptr) CHECK_EQ(*found, model[k]);
            }
        }
        using Pairs = std::vector<std::pair<std::uint32_t, int>>;
        Pairs seen;
        entries.for_each_ascending([&](VarId v, int x) { seen.emplace_back(orvane::index_of(v), x); });
        // A std::map iterates in key order, so this equality checks the ascending order of the
        // visit as well as ids and values.
        CHECK(seen == Pairs(model.begin(), model.end()));
        CHECK_EQ(entries.count(), model.size());
    }
}

// ---------------------------------------------------------------------------
// Insertion and reductions

TEST_CASE("expression: a square folds by variable type and leaves a quadratic part") {
    struct Row {
        Vtype type;
        double offset, linear;
        std::vector<Term> quadratic;
    };
    // The term is 3·x·x. For a binary x, x·x = x moves the 3 to the linear part; for a spin, x·x =
    // 1 moves it to the offset; integer and real variables keep the pair {0, 0}.
    const Row rows[] = {
        {Vtype::Binary, 0.0, 3.0, {}},
        {Vtype::Spin, 3.0, 0.0, {}},
        {Vtype::Integer, 0.0, 0.0, {{{0, 0}, 3.0}}},
        {Vtype::Real, 0.0, 0.0, {{{0, 0}, 3.0}}},
    };
    for (const Row& row : rows) {
        const Env env = make_env({row.type});
        Expression e = Expression::empty(env.handle);
        e.add_quadratic(id(0), id(0), 3.0);
        // Holds for the folded rows too: add_quadratic creates the quadratic part even when no
        // pair ends up in it.
        CHECK(e.has_quadratic());
        CHECK_EQ(e.offset(), row.offset);
        CHECK_EQ(lin(e, 0), row.linear);
        CHECK(quadratic_terms(e) == row.quadratic);
        // The spin row has no term left that names the variable, yet the variable still counts as
        // active.
        CHECK_EQ(e.num_variables(), 1u);
    }
}

// Presence of the quadratic part, stored pairs and active variables are three separate states.
// Adding 0.0 to a pair that isn't stored changes the first and the last, but creates no entry, so
// the degree stays 0.
TEST_CASE("expression: a zero pair activates both variables and stores nothing") {
    const Env env = make_env({Vtype::Binary, Vtype::Binary});
    Expression e = Expression::empty(env.handle);
    e.add_quadratic(id(0), id(1), 0.0);
    CHECK(e.has_quadratic());
    CHECK(quadratic_terms(e).empty());
    CHECK_EQ(e.num_variables(), 2u);
    CHECK_EQ(e.degree(), 0u);
    // Pruning drops the quadratic part itself once it has no entries, which is what has_quadratic
    // reports.
    e.prune_zeros();
    CHECK(!e.has_quadratic());
}

TEST_CASE("expression: rows keep each pair once, under its smaller index, by neighbour") {
    const Env env = make_env({Vtype::Real, Vtype::Real, Vtype::Real, Vtype::Real, Vtype::Real, Vtype::Real});
    Expression e = Expression::empty(env.handle);
    // Both argument orders must reach the same entry, {2, 5}, where 1.5 and 2.0 add up to 3.5.
    e.add_quadratic(id(5), id(2), 1.5);
    e.add_quadratic(id(2), id(5), 2.0);
    // Row 0 is filled in the order 3, 1, 2, so the expected list holds only if neighbours are kept
    // or visited in ascending order.
    e.add_quadratic(id(0), id(3), 1.0);
    e.add_quadratic(id(0), id(1), 1.0);
    e.add_quadratic(id(0), id(2), 1.0);
    const std::vector<Term> expected = {{{0, 1}, 1.0}, {{0, 2}, 1.0}, {{0, 3}, 1.0}, {{2, 5}, 3.5}};
    CHECK(quadratic_terms(e) == expected);
    CHECK_EQ(e.quadratic_coefficient(id(5), id(2)), 3.5);
    CHECK_EQ(e.quadratic_coefficient(id(4), id(5)), 0.0);
    // Neither index exists in the expression. quadratic_coefficient answers 0.0 here, whereas
    // get_quadratic reports an out-of-range error for such indices.
    CHECK_EQ(e.quadratic_coefficient(id(40), id(50)), 0.0);
}

TEST_CASE("expression: product terms reduce by type") {
    struct Row {
        Vtype x;
        double offset, linear_y;
        std::vector<Term> quadratic, higher;
    };
    // [x, x, y] with 2.0, y an integer variable.
    const Row rows[] = {
        {Vtype::Binary, 0.0, 0.0, {{{0, 1}, 2.0}}, {}},
        {Vtype::Spin, 0.0, 2.0, {}, {}},
        {Vtype::Integer, 0.0, 0.0, {}, {{{0, 0, 1}, 2.0}}},
    };
    for (const Row& row : rows) {
        const Env env = make_env({row.x, Vtype::Integer});
        Expression e = Expression::empty(env.handle);
        const VarId list[] = {id(0), id(0), id(1)};
        e.add_product_term(list, 2.0);
        CHECK_EQ(e.offset(), row.offset);
        CHECK_EQ(lin(e, 1), row.linear_y);
        CHECK(quadratic_terms(e) == row.quadratic);
        CHECK(higher_order_terms(e) == row.higher);
        // The higher-order part exists even where the product was reduced to a pair or a linear
        // term, just as a folded square leaves a quadratic part.
        CHECK(e.has_higher_order());
        CHECK_EQ(e.num_variables(), 2u);
    }
    // [s, s] of a spin s: the constant, s stays active.
    const Env env = make_env({Vtype::Spin});
    Expression e = Expression::empty(env.handle);
    const VarId ss[] = {id(0), id(0)};
    e.add_product_term(ss, 4.0);
    CHECK_EQ(e.offset(), 4.0);
    CHECK_EQ(e.num_variables(), 1u);
    // A product needs at least one factor. An empty list panics and isn't taken as a constant.
    CHECK_PANICS(e.add_product_term(std::span<const VarId>(), 1.0));
}

TEST_CASE("expression: a zero product term stays until pruned; a NaN one stays for good") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer});
    Expression e = Expression::empty(env.handle);
    const VarId abc[] = {id(2), id(0), id(1)};
    const VarId bcd[] = {id(1), id(2), id(3)};
    // Unlike a zero pair, a zero product is stored, so both products count towards
    // higher_order_count until prune_zeros runs.
    e.add_product_term(abc, 0.0);
    e.add_product_term(bcd, kNaN);
    e.add_quadratic(id(0), id(1), 1.0);
    // The pair now holds a stored 0.0 from 1.0 - 1.0. Pruning removes it, and the emptied
    // quadratic part with it.
    e.add_quadratic(id(0), id(1), -1.0);
    CHECK_EQ(e.higher_order_count(), 2u);
    CHECK_EQ(e.degree(), 3u);
    e.prune_zeros();
    // NaN compares unequal to zero, so the NaN product survives while the 0.0 product goes.
    CHECK_EQ(e.higher_order_count(), 1u);
    CHECK(!e.has_quadratic());
    // Pruning removes terms but deactivates nothing: variable 0 had only zero terms and is still
    // counted.
    CHECK_EQ(e.num_variables(), 4u);
    CHECK_EQ(lin(e, 0), 0.0);
}

TEST_CASE("expression: higher-order keys sort their indices and parse back") {
    const VarId a[] = {id(12), id(3), id(7)};
    const VarId b[] = {id(2), id(1), id(1)};
    CHECK_EQ(orvane::higher_order_key(a), std::string("3-7-12"));
    // Repeated indices stay in the key, since for some types the square is a factor of its own.
    CHECK_EQ(orvane::higher_order_key(b), std::string("1-1-2"));
    CHECK(orvane::parse_higher_order_key("3-7-12") == std::vector<VarId>({id(3), id(7), id(12)}));
    // A leading plus sign is accepted, and 4294967295 is the largest index that fits 32 bits.
    CHECK(orvane::parse_higher_order_key("+4-4294967295") == std::vector<VarId>({id(4), id(4294967295u)}));
    // The refused keys include missing numbers between or after dashes, a sign without digits,
    // letters, and 4294967296, which is one past the 32-bit range.
    for (const char* bad : {"", "1--2", "1-", "+", "1-x", "4294967296", "-1"}) CHECK_PANICS(orvane::parse_higher_order_key(bad));
}

TEST_CASE("expression: activation grows to the index and counts once") {
    const Env env = make_env({Vtype::Real, Vtype::Real, Vtype::Real});
    Expression e = Expression::empty(env.handle);
    // The pair makes slots 0 to 2 exist, but only 0 and 2 are active. Activating 10 therefore
    // gives a size of 11 and a count of 3.
    e.add_quadratic(id(0), id(2), 1.0);
    CHECK_EQ(e.size(), 3u);
    CHECK_EQ(e.activate(id(10)), id(10));
    CHECK_EQ(e.size(), 11u);
    CHECK_EQ(e.num_variables(), 3u);
    // Activating a variable that is already active, whether by activate or by a pair, must not
    // raise the count again.
    e.activate(id(10));
    e.activate(id(2));
    CHECK_EQ(e.num_variables(), 3u);
    CHECK_EQ(lin(e, 10), 0.0);
    // Slots added by resize are inactive, so the size changes and the number of variables doesn't.
    e.resize(20);
    CHECK_EQ(e.size(), 20u);
    CHECK_EQ(e.num_variables(), 3u);
    // A request below the current size is ignored: 5 after 20 leaves 20 slots.
    e.resize(5);
    CHECK_EQ(e.size(), 20u);
}

TEST_CASE("expression: two terms on one index add up and count once") {
    const Env env = make_env({Vtype::Binary});
    const Expression two = Expression::from_two_terms(env.handle, id(0), 1.0, id(0), 1.0);
    CHECK_EQ(lin(two, 0), 2.0);
    CHECK_EQ(two.num_variables(), 1u);
    // The coefficients cancel to 0.0, but the variable remains active: a zero value doesn't mean
    // an inactive slot.
    const Expression zero = Expression::from_two_terms(env.handle, id(0), 1.0, id(0), -1.0);
    CHECK_EQ(lin(zero, 0), 0.0);
    CHECK_EQ(zero.num_variables(), 1u);
    CHECK(zero.is_active(id(0)));
}

TEST_CASE("expression: a term on index 4,000,000,000 stores one entry") {
    const Env env = make_env({Vtype::Real});
    // The environment has only one variable, so this index lies far outside it. The calls used
    // below must work without looking up its type.
    const VarId far = id(4'000'000'000u);
    Expression e = Expression::from_term(env.handle, far, 2.0);
    CHECK_EQ(e.size(), 4'000'000'001u);
    // The size counts 4,000,000,001 slots, but storage grows with the entries. A dense array of
    // doubles would need 32 GB.
    CHECK_EQ(e.storage().linear_entries, 1u);
    CHECK_EQ(lin(e, 3'999'999'999u), 0.0);
    // The index equals the size, which is the first one out of range; the line above reads a slot
    // inside it that was never set.
    CHECK(!e.get_linear(id(4'000'000'001u)).has_value());
    // Negation and scaling reach every slot, inactive ones included: they
    // stay one run each.
    const Expression n = Expression::neg(e);
    CHECK(std::signbit(lin(n, 17)));
    // The slots below the far index all hold -0.0 now, so one run describes them.
    CHECK_EQ(n.storage().inactive_runs, 1u);
    // A pair reads the type of its first index only; products read every
    // factor's type, which the environment does not have here.
    e.add_quadratic(id(0), far, 3.0);
    // The result is e - 2e = -e: the linear coefficient is 2 - 4 = -2 and the pair is 3 - 6 = -3.
    Expression p = must(Expression::add(e, Expression::scale(e, -2.0)));
    CHECK_EQ(p.storage().quadratic_entries, 1u);
    // The second linear entry is slot 0, which the pair made active with a value of 0.0. The
    // components below leave it out because it is zero.
    CHECK_EQ(p.storage().linear_entries, 2u);
    CHECK_EQ(p.quadratic_coefficient(far, id(0)), -3.0);
    CHECK(Expression::is_equal(p, p.clone()).value());
    CHECK(listed(p.components()) == std::vector<Term>({{{4'000'000'000u}, -2.0}, {{0, 4'000'000'000u}, -3.0}}));
    CHECK_EQ(p.degree(), 2u);
}

// ---------------------------------------------------------------------------
// Arithmetic

TEST_CASE("expression: sums and differences keep zero terms and every variable") {
    const Env env = make_env({Vtype::Binary, Vtype::Binary});
    const Expression x2 = Expression::from_term_with_offset(env.handle, id(0), 1.0, 2.0);
    const Expression y3 = Expression::from_term_with_offset(env.handle, id(1), 1.0, 3.0);
    const Expression sum = must(Expression::add(x2, y3));
    CHECK_EQ(sum.offset(), 5.0);
    CHECK_EQ(lin(sum, 0), 1.0);
    CHECK_EQ(lin(sum, 1), 1.0);
    CHECK_EQ(sum.num_variables(), 2u);
    // x - x leaves a coefficient of 0.0, and x still counts as a variable of the result.
    const Expression zero = must(Expression::sub(x2, x2));
    CHECK_EQ(zero.offset(), 0.0);
    CHECK_EQ(lin(zero, 0), 0.0);
    CHECK_EQ(zero.num_variables(), 1u);
    CHECK(!zero.has_quadratic());
    // x - y - 1 both ways.
    Expression e = x2;
    CHECK(e.sub_assign(y3).has_value());
    const Expression d = must(Expression::sub(x2, y3));
    // Compares the in-place and the two-operand subtraction by equal_contents, which also looks at
    // the active flags and not only at the values.
    CHECK(Expression::equal_contents(e, d).value());
    CHECK_EQ(e.offset(), -1.0);
    CHECK_EQ(lin(e, 1), -1.0);
    // x*y - x*y keeps its 0.0 entry.
    Expression xy = Expression::empty(env.handle);
    xy.add_quadratic(id(0), id(1), 1.0);
    const Expression gone = must(Expression::sub(xy, xy));
    // The degree counts a stored pair even though its coefficient is 0.0. This differs from adding
    // 0.0 to a missing pair, which stores nothing and leaves the degree at 0.
    CHECK_EQ(gone.degree(), 2u);
    CHECK_EQ(gone.get_quadratic(id(0), id(1)).value(), 0.0);
    CHECK_EQ(gone.storage().quadratic_entries, 1u);
}

TEST_CASE("expression: negation and scaling") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer});
    Expression e = Expression::from_term_with_offset(env.handle, id(0), 3.0, 4.0);
    e.add_quadratic(id(0), id(1), 2.0);
    const Expression n = Expression::neg(e);
    CHECK_EQ(n.offset(), -4.0);
    CHECK_EQ(lin(n, 0), -3.0);
    CHECK_EQ(n.quadratic_coefficient(id(0), id(1)), -2.0);
    CHECK(std::signbit(lin(n, 1)));  // the 0.0 of y becomes -0.0
    // Scaling by zero drops the quadratic part altogether, whereas a subtraction that cancels
    // keeps its 0.0 entry. The variables stay active in both cases.
    const Expression z = Expression::scale(e, 0.0);
    CHECK_EQ(z.offset(), 0.0);
    CHECK_EQ(lin(z, 0), 0.0);
    CHECK_EQ(z.num_variables(), 2u);
    CHECK(!z.has_quadratic());
    const Expression nan = Expression::scale(e, kNaN);
    // The slot of y holds 0.0, and 0.0 · NaN is NaN, so scaling can't skip zero coefficients.
    CHECK((std::isnan(nan.offset()) && std::isnan(lin(nan, 0)) && std::isnan(lin(nan, 1))));
    CHECK(std::isnan(nan.quadratic_coefficient(id(0), id(1))));
}

TEST_CASE("expression: products with a variable") {
    const Env ints = make_env({Vtype::Integer, Vtype::Integer});
    // (2 + 3x)·y = 2y + 3xy
    const Expression p = must(Expression::mul_variable(Expression::from_term_with_offset(ints.handle, id(0), 3.0, 2.0), ints.vars[1]));
    CHECK_EQ(p.offset(), 0.0);
    // The linear term of x has become the pair x·y, so x keeps an active slot with 0.0, and the
    // old constant 2 is now the coefficient of y.
    CHECK_EQ(lin(p, 0), 0.0);
    CHECK_EQ(lin(p, 1), 2.0);
    CHECK(quadratic_terms(p) == std::vector<Term>({{{0, 1}, 3.0}}));
    struct Row {
        Vtype type;
        double offset, linear;
        bool quadratic;
    };
    // x·x for an expression x.
    const Row rows[] = {{Vtype::Binary, 0.0, 1.0, false}, {Vtype::Spin, 1.0, 0.0, false}, {Vtype::Integer, 0.0, 0.0, true}};
    for (const Row& row : rows) {
        const Env env = make_env({row.type});
        const Expression sq = must(Expression::mul_variable(term(env, 0, 1.0), env.vars[0]));
        CHECK_EQ(sq.offset(), row.offset);
        CHECK_EQ(lin(sq, 0), row.linear);
        // When the square folds, mul_variable leaves no quadratic part, although add_quadratic on
        // the same pair does.
        CHECK_EQ(sq.has_quadratic(), row.quadratic);
        CHECK_EQ(sq.num_variables(), 1u);
        CHECK_EQ(sq.quadratic_coefficient(id(0), id(0)), row.quadratic ? 1.0 : 0.0);
    }
}

TEST_CASE("expression: binary products fold repeated factors") {
    const Env env = make_env({Vtype::Binary, Vtype::Binary, Vtype::Binary});
    Expression xyz = Expression::empty(env.handle);
    const VarId l3[] = {id(0), id(1), id(2)};
    xyz.add_product_term(l3, 1.0);
    xyz.add_quadratic(id(0), id(1), 1.0);  // x·y·z + x·y
    // With z·z = z, both x·y·z·z and x·y·z reduce to x·y·z, so two terms of 1.0 merge into one of
    // 2.0.
    const Expression by_var = must(Expression::mul_variable(xyz, env.vars[2]));
    const Expression by_expr = must(Expression::mul(xyz, term(env, 2, 1.0)));
    // Multiplying by a variable and by an expression that holds just that variable must give the
    // same terms.
    for (const Expression* r : {&by_var, &by_expr}) {
        CHECK(higher_order_terms(*r) == std::vector<Term>({{{0, 1, 2}, 2.0}}));
        // The pair x·y was raised to a triple, and no empty quadratic part may remain after it.
        CHECK(!r->has_quadratic());
        CHECK_EQ(r->components().size(), 1u);
    }
    // (x + y)·(x + y) = x + y + 2xy
    const Expression s = Expression::from_two_terms(env.handle, id(0), 1.0, id(1), 1.0);
    const Expression sq = must(Expression::mul(s, s));
    CHECK(listed(sq.components()) == std::vector<Term>({{{0}, 1.0}, {{1}, 1.0}, {{0, 1}, 2.0}}));
}

TEST_CASE("expression: integer products keep every factor") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer});
    // x, y, z = 0, 1, 2; a, b = 3, 4
    Expression xyz = Expression::empty(env.handle);
    const VarId l3[] = {id(0), id(1), id(2)};
    xyz.add_product_term(l3, 1.0);
    const Expression ab = Expression::from_two_terms(env.handle, id(3), 1.0, id(4), 1.0);
    // The two products share their first three factors and differ only in the last one, so they
    // must stay separate entries.
    CHECK(higher_order_terms(must(Expression::mul(xyz, ab))) == std::vector<Term>({{{0, 1, 2, 3}, 1.0}, {{0, 1, 2, 4}, 1.0}}));
    // This is a + a·b, so multiplying by x·y·z gives one product of four factors and one of five.
    Expression ab_a = term(env, 3, 1.0);
    ab_a.add_quadratic(id(3), id(4), 1.0);
    const Expression p = must(Expression::mul(xyz, ab_a));
    // The lists are compared in order: here the term with five factors is visited before the one
    // with four.
    CHECK(higher_order_terms(p) == std::vector<Term>({{{0, 1, 2, 3, 4}, 1.0}, {{0, 1, 2, 3}, 1.0}}));
    CHECK_EQ(p.degree(), 5u);
}

TEST_CASE("expression: spin products cancel to a constant") {
    const Env env = make_env({Vtype::Spin, Vtype::Spin});
    const Expression plus = Expression::from_two_terms(env.handle, id(0), 1.0, id(1), 1.0);
    const Expression minus = Expression::from_two_terms(env.handle, id(0), 1.0, id(1), -1.0);
    // (s + t)·(s - t) = s·s - s·t + t·s - t·t = 1 - 1 = 0: the squares cancel in the offset and
    // the mixed terms cancel each other.
    const Expression p = must(Expression::mul(plus, minus));
    CHECK_EQ(p.offset(), 0.0);
    // Both variables stay active although no term is left, while the cancelled pair leaves no
    // quadratic part behind.
    CHECK_EQ(p.num_variables(), 2u);
    CHECK(!p.has_quadratic());
    CHECK(!p.has_higher_order());
    CHECK(p.components().empty());
}

TEST_CASE("expression: operands of two environments are refused and left alone") {
    // The two environments have the same types in the same order, so matching ids or types can't
    // let an operation through: only the identity of the environment tells them apart.
    const Env a = make_env({Vtype::Binary, Vtype::Binary});
    const Env b = make_env({Vtype::Binary, Vtype::Binary});
    Expression e = Expression::from_term_with_offset(a.handle, id(0), 2.0, 1.0);
    const Expression f = term(b, 1, 3.0);
    const Expression before = e;
    CHECK(!Expression::add(e, f));
    CHECK(!Expression::sub(e, f));
    CHECK(!Expression::mul(e, f));
    CHECK(!Expression::add_variable(e, b.vars[1]));
    CHECK(!Expression::sub_variable(e, b.vars[1]));
    CHECK(!Expression::mul_variable(e, b.vars[1]));
    // The substitution is refused for a foreign variable here, and for a foreign replacement
    // expression in the next line.
    CHECK(!Expression::substitute(e, b.vars[0], e));
    CHECK(!Expression::substitute(e, a.vars[0], f));
    CHECK(!e.add_assign(f));
    CHECK(!e.sub_assign(f));
    CHECK(!e.mul_assign(f));
    CHECK(!e.add_variable_assign(b.vars[0], 1.0));
    // The refused in-place calls must not have changed e halfway. The size is compared too, since
    // growing the slots before the environment check would otherwise leave a trace.
    CHECK((Expression::equal_contents(e, before).value() && e.size() == before.size() && Expression::is_equal(e, before).value()));
}

TEST_CASE("expression: in-place operations on the expression itself") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer});
    Expression e = Expression::from_term_with_offset(env.handle, id(0), 2.0, 1.0);
    e.add_quadratic(id(0), id(1), 3.0);
    Expression twice = e;
    // The operand is also the target, so each coefficient must be read before it is overwritten: 1
    // + 2x + 3xy has to become 2 + 4x + 6xy.
    CHECK(twice.add_assign(twice).has_value());
    CHECK(Expression::is_equal(twice, Expression::scale(e, 2.0)).value());
    Expression none = e;
    // Every value cancels to 0.0, yet both variables remain active, as with the subtraction of two
    // separate operands.
    CHECK(none.sub_assign(none).has_value());
    CHECK_EQ(none.offset(), 0.0);
    CHECK_EQ(none.num_variables(), 2u);
    CHECK_EQ(none.quadratic_coefficient(id(0), id(1)), 0.0);
    Expression sq = e;
    // Each term of the old expression is needed for every partial product, so the result can't be
    // written over the operand while multiplying. The reference is the product that leaves e
    // alone.
    CHECK(sq.mul_assign(sq).has_value());
    CHECK(Expression::is_equal(sq, must(Expression::mul(e, e))).value());
}

// ---------------------------------------------------------------------------
// Inactive slots

TEST_CASE("expression: inactive slots follow negation and scaling") {
    const Env env = make_env({Vtype::Real, Vtype::Real, Vtype::Real, Vtype::Real});
    const Expression x2 = term(env, 2, 1.0);
    // -x2: slots 0 and 1 now hold -0.0, visible and encoded as such.
    const Expression n = Expression::neg(x2);
    CHECK((std::signbit(lin(n, 0)) && std::signbit(lin(n, 1))));
    // Adding an expression whose slots hold +0.0 turns an active -0.0 into +0.0.
    Expression zero_x0 = Expression::neg(term(env, 0, 0.0));
    CHECK(std::signbit(lin(zero_x0, 0)));
    Expression by_var = zero_x0;
    CHECK(by_var.add_variable_assign(env.vars[3], 1.0).has_value());
    CHECK(std::signbit(lin(by_var, 0)));  // a variable adds nothing at slot 0
    // This goes slot by slot: the operand has a +0.0 at slot 0, and -0.0 + 0.0 is +0.0 in the
    // default rounding mode.
    CHECK(zero_x0.add_assign(term(env, 3, 1.0)).has_value());
    CHECK(!std::signbit(lin(zero_x0, 0)));
    // Scaling by infinity makes inactive slots NaN: they are listed and
    // flow into the slots of an expression they are added to.
    const Expression inf = Expression::scale(x2, kInf);
    CHECK(listed(inf.components()).size() == 4u);  // NaN constant (0·inf), NaN, NaN, inf
    CHECK_EQ(inf.degree(), 1u);
    // Variable 0 was never activated, but its slot is NaN and therefore not zero, which is enough
    // to count as contained.
    CHECK(inf.contains_variable(id(0)));
    Expression x0 = term(env, 0, 1.0);
    // Slot 0 was 1.0 and becomes 1.0 + NaN, even though that slot is inactive in the operand.
    CHECK(x0.add_assign(inf).has_value());
    CHECK(std::isnan(lin(x0, 0)));
    // NaN equals nothing, so an expression with a NaN isn't equal even to itself.
    CHECK(!Expression::is_equal(inf, inf).value());
}

// ---------------------------------------------------------------------------
// Listings and queries

TEST_CASE("expression: components in order, zero terms left out") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer});
    CHECK(listed(Expression::from_term_with_offset(env.handle, id(0), 0.0, 2.0).components()) ==
          std::vector<Term>({{{}, 2.0}}));
    CHECK(Expression::empty(env.handle).components().empty());
    Expression e = Expression::from_term_with_offset(env.handle, id(2), 3.0, 5.0);
    e.add_linear(id(0), 1.0);
    CHECK(listed(e.components()) == std::vector<Term>({{{}, 5.0}, {{0}, 1.0}, {{2}, 3.0}}));
    Expression q = Expression::empty(env.handle);
    // The pairs are added out of order and partly with the larger index first. The listing must
    // give them by smaller index, then by larger one.
    q.add_quadratic(id(3), id(2), 1.0);
    q.add_quadratic(id(1), id(1), 1.0);
    q.add_quadratic(id(4), id(0), 1.0);
    q.add_quadratic(id(1), id(0), 1.0);
    CHECK(listed(q.components()) ==
          std::vector<Term>({{{0, 1}, 1.0}, {{0, 4}, 1.0}, {{1, 1}, 1.0}, {{2, 3}, 1.0}}));
    // -0.0 compares equal to zero, so the constant is left out like a +0.0.
    const Expression negz = Expression::from_term_with_offset(env.handle, id(0), 1.0, -0.0);
    CHECK(listed(negz.components()) == std::vector<Term>({{{0}, 1.0}}));
    const Expression nan = Expression::from_term_with_offset(env.handle, id(0), 1.0, kNaN);
    // A NaN constant is listed, because it doesn't compare equal to zero.
    CHECK_EQ(nan.components().size(), 2u);
}

TEST_CASE("expression: containment counts only non-zero terms") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer});
    Expression e = term(env, 0, 0.0);
    e.add_quadratic(id(1), id(2), 1.0);
    const VarId l3[] = {id(1), id(2), id(3)};
    e.add_product_term(l3, 1.0);
    // Variable 0 is active with a coefficient of 0.0, so containment is narrower than being
    // active.
    CHECK(!e.contains_variable(id(0)));
    CHECK(e.contains_variable(id(1)));
    CHECK(e.contains_variable(id(3)));
    // An index past the last slot simply isn't contained; this query reports no error.
    CHECK(!e.contains_variable(id(99)));
}

TEST_CASE("expression: coefficient queries and their out-of-range results") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Binary, Vtype::Integer});
    Expression e = Expression::empty(env.handle);
    const VarId xyz[] = {id(0), id(1), id(2)};
    e.add_product_term(xyz, 4.0);
    // Slot 3 now exists but is inactive. Index 4 is a variable of the environment and still out of
    // range, because the limit is the size of the expression.
    e.resize(4);
    // Linear: inside the array (active or not) a value, at its length or beyond out of range.
    CHECK_EQ(lin(e, 3), 0.0);
    CHECK_EQ(e.get_linear(id(4)).error().kind, orvane::ExprErrc::variable_out_of_range);
    CHECK_EQ(e.get_linear(id(4)).error().text, std::string("variable is out of range (is 4)"));
    // Both indices are out of range, and the error names the first argument. The next line shows
    // the second one being checked when the first is valid.
    CHECK_EQ(e.get_quadratic(id(7), id(9)).error().text, std::string("variable is out of range (is 7)"));
    CHECK_EQ(e.get_quadratic(id(1), id(9)).error().text, std::string("variable is out of range (is 9)"));
    CHECK_EQ(e.get_quadratic(id(1), id(0)).value(), 0.0);
    // Higher order: any order of the factors; an inactive one is out of range.
    for (const auto& order : {std::vector<VarId>{id(0), id(1), id(2)}, {id(2), id(0), id(1)}, {id(1), id(2), id(0)}})
        CHECK_EQ(e.higher_order_coefficient(order).value(), 4.0);
    // Index 0 is active, 3 is inside the slots but inactive, and 9 is beyond them. The error names
    // 3, the first one that fails in the order given.
    const VarId with_inactive[] = {id(0), id(3), id(9)};
    CHECK_EQ(e.higher_order_coefficient(with_inactive).error().text, std::string("variable is out of range (is 3)"));
    const VarId pair[] = {id(0), id(1)};
    // Two active factors form a valid query; a product that isn't stored reads as 0.0.
    CHECK_EQ(e.higher_order_coefficient(pair).value(), 0.0);
    Expression xy = Expression::empty(env.handle);
    xy.add_quadratic(id(0), id(1), 1.0);
    // Activates variable 2. Without it the query below would report that variable as out of range,
    // and here it should show 0.0 for an expression with no higher-order part.
    xy.add_linear(id(2), 1.0);
    CHECK_EQ(xy.higher_order_coefficient(xyz).value(), 0.0);
}

TEST_CASE("expression: degree and constancy") {
    const Env env = make_env({Vtype::Binary, Vtype::Binary});
    Expression empty = Expression::empty(env.handle);
    CHECK_EQ(empty.degree(), 0u);
    CHECK(empty.is_constant());
    empty.set_offset(5.0);
    CHECK(empty.is_constant());
    const Expression x_minus_x = Expression::from_two_terms(env.handle, id(0), 1.0, id(0), -1.0);
    CHECK_EQ(x_minus_x.degree(), 0u);
    // Constancy depends on active variables and not on the degree: x - x has degree 0 but still
    // refers to x.
    CHECK(!x_minus_x.is_constant());
    CHECK_EQ(x_minus_x.num_variables(), 1u);
    // x·x of a binary variable through the variable product (no pruning).
    Expression xx = Expression::empty(env.handle);
    xx.add_quadratic(id(0), id(0), 1.0);
    CHECK(xx.has_quadratic());
    // The square folded into the linear part, so the degree is 1 despite the quadratic part being
    // present.
    CHECK_EQ(xx.degree(), 1u);
    CHECK_EQ(xx.get_quadratic(id(0), id(0)).value(), 0.0);
}

TEST_CASE("expression: equality") {
    const Env env = make_env({Vtype::Binary, Vtype::Binary, Vtype::Integer});
    const Env twin = make_env({Vtype::Binary, Vtype::Binary, Vtype::Integer});
    const Expression x1 = Expression::from_term_with_offset(env.handle, id(0), 1.0, 1.0);
    const Expression x1_again = Expression::from_term_with_offset(env.handle, id(0), 1.0, 1.0);
    const Expression x2 = Expression::from_term_with_offset(env.handle, id(0), 1.0, 2.0);
    CHECK((Expression::is_equal(x1, x1_again).value() && Expression::equal_contents(x1, x1_again).value()));
    CHECK(!Expression::is_equal(x1, x2).value());
    const Expression nan = Expression::from_term_with_offset(env.handle, id(0), kNaN, 1.0);
    CHECK(!Expression::is_equal(nan, nan).value());
    // Equal polynomials over two environments of the same variables.
    const Expression there = Expression::from_term_with_offset(twin.handle, id(0), 1.0, 1.0);
    // is_equal requires the same environment, while equal_contents compares what the expressions
    // hold and accepts the twin.
    CHECK(!Expression::is_equal(x1, there).value());
    CHECK(Expression::equal_contents(x1, there).value());
    // A present but empty quadratic part differs from none.
    Expression with_part = x1;
    // Adds no value but creates the quadratic part and activates variable 1. The other side
    // activates the same variable with add_linear, so only the presence of the part differs.
    with_part.add_quadratic(id(1), id(1), 0.0);
    Expression without = x1;
    without.add_linear(id(1), 0.0);
    CHECK(!Expression::is_equal(with_part, without).value());
    // Flags are compared by equal_contents only; a stored 0.0 pair equals a missing one.
    const Expression a = Expression::from_two_terms(env.handle, id(0), 0.0, id(2), 1.0);
    const Expression b = Expression::from_two_terms(env.handle, id(1), 0.0, id(2), 1.0);
    CHECK(Expression::is_equal(a, b).value());
    CHECK(!Expression::equal_contents(a, b).value());
    Expression q1 = x1;
    q1.add_quadratic(id(0), id(2), 1.0);
    Expression q2 = q1;
    // q2 keeps an entry of 1.0 - 1.0 = 0.0, while q3 has a quadratic part without that entry.
    q2.add_quadratic(id(0), id(2), -1.0);
    Expression q3 = x1;
    q3.add_quadratic(id(0), id(2), 0.0);
    CHECK(Expression::is_equal(q2, q3).value());
    // Higher-order parts: a missing term equals 0.0, NaN equals nothing.
    Expression h1 = Expression::empty(env.handle);
    const VarId k1[] = {id(0), id(1), id(2)};
    h1.add_product_term(k1, 2.0);
    Expression h2 = h1;
    // Asking for the entry of an existing product must leave its coefficient of 2.0 as it is,
    // which the comparison below confirms.
    h2.higher_order_entry(k1);
    // Variable 2 is an integer, so its square doesn't fold and the term keeps three factors. h1
    // has no such term, and the stored 0.0 must compare equal to that.
    const VarId k2[] = {id(2), id(2), id(0)};
    h2.add_product_term(k2, 0.0);
    CHECK(Expression::higher_order_terms_equal(h1, h2));
    h2.add_product_term(k2, kNaN);
    // Adding NaN turns the stored 0.0 into NaN, so the comparison must fail even with the same
    // object on both sides. A shortcut for identical operands would break this.
    CHECK(!Expression::higher_order_terms_equal(h2, h2));
}

// ---------------------------------------------------------------------------

}  // namespace
