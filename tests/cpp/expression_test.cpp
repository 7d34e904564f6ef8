// Tests of the expression core: term insertion and its reductions, the
// arithmetic, listings, queries, equality, substitution and evaluation, and a
// randomized comparison with a plain dense model written below (dense
// coefficient and flag arrays, one row vector per slot, higher-order terms in
// a list), which is how an expression is documented to behave.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testing.hpp"
#include "core/environment/environment.hpp"
#include "core/expression/collectors.hpp"
#include "core/expression/evaluate.hpp"
#include "core/expression/expression.hpp"
#include "core/expression/restore.hpp"

namespace {

using orvane::ComponentList;
using orvane::EnvHandle;
using orvane::Environment;
using orvane::Expression;
using orvane::VarId;
using orvane::VarRef;
using orvane::Vtype;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Env {
    EnvHandle handle;
    std::vector<VarRef> vars;
};

/// An environment with one variable per type, named v0, v1, ...
Env make_env(std::initializer_list<Vtype> types) {
    Env env{Environment::create(), {}};
    int n = 0;
    for (const Vtype t : types) {
        std::string name = "v";
        name += std::to_string(n++);
        auto v = orvane::add_variable(env.handle, name, t, std::nullopt);
        if (!v) throw std::runtime_error("variable creation failed");
        env.vars.push_back(*v);
    }
    return env;
}

VarId id(std::uint32_t i) { return VarId(i); }

Expression term(const Env& env, std::size_t v, double c) { return Expression::from_term(env.handle, env.vars[v].id, c); }

Expression must(std::expected<Expression, orvane::DifferentEnvs> r) {
    if (!r) throw std::runtime_error("unexpected environment error");
    return std::move(*r);
}

double lin(const Expression& e, std::uint32_t i) { return e.get_linear(id(i)).value(); }

bool bits_equal(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct Term {
    std::vector<std::uint32_t> indices;
    double coef;
    bool operator==(const Term& o) const { return indices == o.indices && bits_equal(coef, o.coef); }
};

std::vector<Term> listed(const ComponentList& list) {
    std::vector<Term> out;
    for (std::size_t k = 0; k < list.size(); ++k) {
        Term t{{}, list[k].coef};
        for (const VarId v : list[k].indices) t.indices.push_back(orvane::index_of(v));
        out.push_back(t);
    }
    return out;
}

std::vector<Term> quadratic_terms(const Expression& e) {
    std::vector<Term> out;
    e.for_each_quadratic([&](VarId r, VarId k, double c) { out.push_back({{orvane::index_of(r), orvane::index_of(k)}, c}); });
    return out;
}

std::vector<Term> higher_order_terms(const Expression& e) {
    std::vector<Term> out;
    e.for_each_higher_order([&](std::span<const VarId> key, double c) {
        Term t{{}, c};
        for (const VarId v : key) t.indices.push_back(orvane::index_of(v));
        out.push_back(t);
    });
    return out;
}

// ---------------------------------------------------------------------------
// Sparse entry storage

TEST_CASE("expression: sparse entries behave as an ordered map") {
    // Ids in ascending runs (no index), at random (hashed index), with erasures and merges.
    std::mt19937_64 rng(5);
    for (const std::uint32_t range : {6u, 40u, 5000u}) {
        orvane::expression_detail::IndexedEntries<int> entries;
        std::map<std::uint32_t, int> model;
        std::uint32_t next_ascending = 0;
        for (int step = 0; step < 6000; ++step) {
            const std::uint32_t r = static_cast<std::uint32_t>(rng() % 100);
            const std::uint32_t k = r < 30 ? next_ascending++ % (range * 2) : static_cast<std::uint32_t>(rng() % range);
            if (r < 70) {
                auto [value, inserted] = entries.find_or_insert(id(k), [] { return 0; });
                CHECK_EQ(inserted, model.count(k) == 0);
                *value += 1;
                model[k] += 1;
            } else if (r < 75) {
                entries.erase(id(k));
                model.erase(k);
            } else if (r < 78) {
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
        CHECK(e.has_quadratic());
        CHECK_EQ(e.offset(), row.offset);
        CHECK_EQ(lin(e, 0), row.linear);
        CHECK(quadratic_terms(e) == row.quadratic);
        CHECK_EQ(e.num_variables(), 1u);
    }
}

TEST_CASE("expression: a zero pair activates both variables and stores nothing") {
    const Env env = make_env({Vtype::Binary, Vtype::Binary});
    Expression e = Expression::empty(env.handle);
    e.add_quadratic(id(0), id(1), 0.0);
    CHECK(e.has_quadratic());
    CHECK(quadratic_terms(e).empty());
    CHECK_EQ(e.num_variables(), 2u);
    CHECK_EQ(e.degree(), 0u);
    e.prune_zeros();
    CHECK(!e.has_quadratic());
}

TEST_CASE("expression: rows keep each pair once, under its smaller index, by neighbour") {
    const Env env = make_env({Vtype::Real, Vtype::Real, Vtype::Real, Vtype::Real, Vtype::Real, Vtype::Real});
    Expression e = Expression::empty(env.handle);
    e.add_quadratic(id(5), id(2), 1.5);
    e.add_quadratic(id(2), id(5), 2.0);
    e.add_quadratic(id(0), id(3), 1.0);
    e.add_quadratic(id(0), id(1), 1.0);
    e.add_quadratic(id(0), id(2), 1.0);
    const std::vector<Term> expected = {{{0, 1}, 1.0}, {{0, 2}, 1.0}, {{0, 3}, 1.0}, {{2, 5}, 3.5}};
    CHECK(quadratic_terms(e) == expected);
    CHECK_EQ(e.quadratic_coefficient(id(5), id(2)), 3.5);
    CHECK_EQ(e.quadratic_coefficient(id(4), id(5)), 0.0);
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
    CHECK_PANICS(e.add_product_term(std::span<const VarId>(), 1.0));
}

TEST_CASE("expression: a zero product term stays until pruned; a NaN one stays for good") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer});
    Expression e = Expression::empty(env.handle);
    const VarId abc[] = {id(2), id(0), id(1)};
    const VarId bcd[] = {id(1), id(2), id(3)};
    e.add_product_term(abc, 0.0);
    e.add_product_term(bcd, kNaN);
    e.add_quadratic(id(0), id(1), 1.0);
    e.add_quadratic(id(0), id(1), -1.0);
    CHECK_EQ(e.higher_order_count(), 2u);
    CHECK_EQ(e.degree(), 3u);
    e.prune_zeros();
    CHECK_EQ(e.higher_order_count(), 1u);
    CHECK(!e.has_quadratic());
    CHECK_EQ(e.num_variables(), 4u);
    CHECK_EQ(lin(e, 0), 0.0);
}

TEST_CASE("expression: higher-order keys sort their indices and parse back") {
    const VarId a[] = {id(12), id(3), id(7)};
    const VarId b[] = {id(2), id(1), id(1)};
    CHECK_EQ(orvane::higher_order_key(a), std::string("3-7-12"));
    CHECK_EQ(orvane::higher_order_key(b), std::string("1-1-2"));
    CHECK(orvane::parse_higher_order_key("3-7-12") == std::vector<VarId>({id(3), id(7), id(12)}));
    CHECK(orvane::parse_higher_order_key("+4-4294967295") == std::vector<VarId>({id(4), id(4294967295u)}));
    for (const char* bad : {"", "1--2", "1-", "+", "1-x", "4294967296", "-1"}) CHECK_PANICS(orvane::parse_higher_order_key(bad));
}

TEST_CASE("expression: activation grows to the index and counts once") {
    const Env env = make_env({Vtype::Real, Vtype::Real, Vtype::Real});
    Expression e = Expression::empty(env.handle);
    e.add_quadratic(id(0), id(2), 1.0);
    CHECK_EQ(e.size(), 3u);
    CHECK_EQ(e.activate(id(10)), id(10));
    CHECK_EQ(e.size(), 11u);
    CHECK_EQ(e.num_variables(), 3u);
    e.activate(id(10));
    e.activate(id(2));
    CHECK_EQ(e.num_variables(), 3u);
    CHECK_EQ(lin(e, 10), 0.0);
    e.resize(20);
    CHECK_EQ(e.size(), 20u);
    CHECK_EQ(e.num_variables(), 3u);
    e.resize(5);
    CHECK_EQ(e.size(), 20u);
}

TEST_CASE("expression: two terms on one index add up and count once") {
    const Env env = make_env({Vtype::Binary});
    const Expression two = Expression::from_two_terms(env.handle, id(0), 1.0, id(0), 1.0);
    CHECK_EQ(lin(two, 0), 2.0);
    CHECK_EQ(two.num_variables(), 1u);
    const Expression zero = Expression::from_two_terms(env.handle, id(0), 1.0, id(0), -1.0);
    CHECK_EQ(lin(zero, 0), 0.0);
    CHECK_EQ(zero.num_variables(), 1u);
    CHECK(zero.is_active(id(0)));
}

TEST_CASE("expression: a term on index 4,000,000,000 stores one entry") {
    const Env env = make_env({Vtype::Real});
    const VarId far = id(4'000'000'000u);
    Expression e = Expression::from_term(env.handle, far, 2.0);
    CHECK_EQ(e.size(), 4'000'000'001u);
    CHECK_EQ(e.storage().linear_entries, 1u);
    CHECK_EQ(lin(e, 3'999'999'999u), 0.0);
    CHECK(!e.get_linear(id(4'000'000'001u)).has_value());
    // Negation and scaling reach every slot, inactive ones included: they
    // stay one run each.
    const Expression n = Expression::neg(e);
    CHECK(std::signbit(lin(n, 17)));
    CHECK_EQ(n.storage().inactive_runs, 1u);
    // A pair reads the type of its first index only; products read every
    // factor's type, which the environment does not have here.
    e.add_quadratic(id(0), far, 3.0);
    Expression p = must(Expression::add(e, Expression::scale(e, -2.0)));
    CHECK_EQ(p.storage().quadratic_entries, 1u);
    CHECK_EQ(p.storage().linear_entries, 2u);
    CHECK_EQ(p.quadratic_coefficient(far, id(0)), -3.0);
    CHECK(Expression::is_equal(p, p.clone()));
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
    const Expression zero = must(Expression::sub(x2, x2));
    CHECK_EQ(zero.offset(), 0.0);
    CHECK_EQ(lin(zero, 0), 0.0);
    CHECK_EQ(zero.num_variables(), 1u);
    CHECK(!zero.has_quadratic());
    // x - y - 1 both ways.
    Expression e = x2;
    CHECK(e.sub_assign(y3).has_value());
    const Expression d = must(Expression::sub(x2, y3));
    CHECK(Expression::equal_contents(e, d));
    CHECK_EQ(e.offset(), -1.0);
    CHECK_EQ(lin(e, 1), -1.0);
    // x*y - x*y keeps its 0.0 entry.
    Expression xy = Expression::empty(env.handle);
    xy.add_quadratic(id(0), id(1), 1.0);
    const Expression gone = must(Expression::sub(xy, xy));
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
    const Expression z = Expression::scale(e, 0.0);
    CHECK_EQ(z.offset(), 0.0);
    CHECK_EQ(lin(z, 0), 0.0);
    CHECK_EQ(z.num_variables(), 2u);
    CHECK(!z.has_quadratic());
    const Expression nan = Expression::scale(e, kNaN);
    CHECK((std::isnan(nan.offset()) && std::isnan(lin(nan, 0)) && std::isnan(lin(nan, 1))));
    CHECK(std::isnan(nan.quadratic_coefficient(id(0), id(1))));
}

TEST_CASE("expression: products with a variable") {
    const Env ints = make_env({Vtype::Integer, Vtype::Integer});
    // (2 + 3x)·y = 2y + 3xy
    const Expression p = must(Expression::mul_variable(Expression::from_term_with_offset(ints.handle, id(0), 3.0, 2.0), ints.vars[1]));
    CHECK_EQ(p.offset(), 0.0);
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
    const Expression by_var = must(Expression::mul_variable(xyz, env.vars[2]));
    const Expression by_expr = must(Expression::mul(xyz, term(env, 2, 1.0)));
    for (const Expression* r : {&by_var, &by_expr}) {
        CHECK(higher_order_terms(*r) == std::vector<Term>({{{0, 1, 2}, 2.0}}));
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
    CHECK(higher_order_terms(must(Expression::mul(xyz, ab))) == std::vector<Term>({{{0, 1, 2, 3}, 1.0}, {{0, 1, 2, 4}, 1.0}}));
    Expression ab_a = term(env, 3, 1.0);
    ab_a.add_quadratic(id(3), id(4), 1.0);
    const Expression p = must(Expression::mul(xyz, ab_a));
    CHECK(higher_order_terms(p) == std::vector<Term>({{{0, 1, 2, 3, 4}, 1.0}, {{0, 1, 2, 3}, 1.0}}));
    CHECK_EQ(p.degree(), 5u);
}

TEST_CASE("expression: spin products cancel to a constant") {
    const Env env = make_env({Vtype::Spin, Vtype::Spin});
    const Expression plus = Expression::from_two_terms(env.handle, id(0), 1.0, id(1), 1.0);
    const Expression minus = Expression::from_two_terms(env.handle, id(0), 1.0, id(1), -1.0);
    const Expression p = must(Expression::mul(plus, minus));
    CHECK_EQ(p.offset(), 0.0);
    CHECK_EQ(p.num_variables(), 2u);
    CHECK(!p.has_quadratic());
    CHECK(!p.has_higher_order());
    CHECK(p.components().empty());
}

TEST_CASE("expression: operands of two environments are refused and left alone") {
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
    CHECK(!Expression::substitute(e, b.vars[0], e));
    CHECK(!Expression::substitute(e, a.vars[0], f));
    CHECK(!e.add_assign(f));
    CHECK(!e.sub_assign(f));
    CHECK(!e.mul_assign(f));
    CHECK(!e.add_variable_assign(b.vars[0], 1.0));
    CHECK((Expression::equal_contents(e, before) && e.size() == before.size() && Expression::is_equal(e, before)));
}

TEST_CASE("expression: in-place operations on the expression itself") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer});
    Expression e = Expression::from_term_with_offset(env.handle, id(0), 2.0, 1.0);
    e.add_quadratic(id(0), id(1), 3.0);
    Expression twice = e;
    CHECK(twice.add_assign(twice).has_value());
    CHECK(Expression::is_equal(twice, Expression::scale(e, 2.0)));
    Expression none = e;
    CHECK(none.sub_assign(none).has_value());
    CHECK_EQ(none.offset(), 0.0);
    CHECK_EQ(none.num_variables(), 2u);
    CHECK_EQ(none.quadratic_coefficient(id(0), id(1)), 0.0);
    Expression sq = e;
    CHECK(sq.mul_assign(sq).has_value());
    CHECK(Expression::is_equal(sq, must(Expression::mul(e, e))));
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
    CHECK(zero_x0.add_assign(term(env, 3, 1.0)).has_value());
    CHECK(!std::signbit(lin(zero_x0, 0)));
    // Scaling by infinity makes inactive slots NaN: they are listed and
    // flow into the slots of an expression they are added to.
    const Expression inf = Expression::scale(x2, kInf);
    CHECK(listed(inf.components()).size() == 4u);  // NaN constant (0·inf), NaN, NaN, inf
    CHECK_EQ(inf.degree(), 1u);
    CHECK(inf.contains_variable(id(0)));
    Expression x0 = term(env, 0, 1.0);
    CHECK(x0.add_assign(inf).has_value());
    CHECK(std::isnan(lin(x0, 0)));
    CHECK(!Expression::is_equal(inf, inf));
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
    q.add_quadratic(id(3), id(2), 1.0);
    q.add_quadratic(id(1), id(1), 1.0);
    q.add_quadratic(id(4), id(0), 1.0);
    q.add_quadratic(id(1), id(0), 1.0);
    CHECK(listed(q.components()) ==
          std::vector<Term>({{{0, 1}, 1.0}, {{0, 4}, 1.0}, {{1, 1}, 1.0}, {{2, 3}, 1.0}}));
    const Expression negz = Expression::from_term_with_offset(env.handle, id(0), 1.0, -0.0);
    CHECK(listed(negz.components()) == std::vector<Term>({{{0}, 1.0}}));
    const Expression nan = Expression::from_term_with_offset(env.handle, id(0), 1.0, kNaN);
    CHECK_EQ(nan.components().size(), 2u);
}

TEST_CASE("expression: containment counts only non-zero terms") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer});
    Expression e = term(env, 0, 0.0);
    e.add_quadratic(id(1), id(2), 1.0);
    const VarId l3[] = {id(1), id(2), id(3)};
    e.add_product_term(l3, 1.0);
    CHECK(!e.contains_variable(id(0)));
    CHECK(e.contains_variable(id(1)));
    CHECK(e.contains_variable(id(3)));
    CHECK(!e.contains_variable(id(99)));
}

TEST_CASE("expression: coefficient queries and their out-of-range results") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Binary, Vtype::Integer});
    Expression e = Expression::empty(env.handle);
    const VarId xyz[] = {id(0), id(1), id(2)};
    e.add_product_term(xyz, 4.0);
    e.resize(4);
    // Linear: inside the array (active or not) a value, at its length or beyond out of range.
    CHECK_EQ(lin(e, 3), 0.0);
    CHECK_EQ(e.get_linear(id(4)).error().index, id(4));
    CHECK_EQ(e.get_linear(id(4)).error().message(), std::string("variable is out of range (is 4)"));
    CHECK_EQ(e.get_quadratic(id(7), id(9)).error().index, id(7));
    CHECK_EQ(e.get_quadratic(id(1), id(9)).error().index, id(9));
    CHECK_EQ(e.get_quadratic(id(1), id(0)).value(), 0.0);
    // Higher order: any order of the factors; an inactive one is out of range.
    for (const auto& order : {std::vector<VarId>{id(0), id(1), id(2)}, {id(2), id(0), id(1)}, {id(1), id(2), id(0)}})
        CHECK_EQ(e.higher_order_coefficient(order).value(), 4.0);
    const VarId with_inactive[] = {id(0), id(3), id(9)};
    CHECK_EQ(e.higher_order_coefficient(with_inactive).error().index, id(3));
    const VarId pair[] = {id(0), id(1)};
    CHECK_EQ(e.higher_order_coefficient(pair).value(), 0.0);
    Expression xy = Expression::empty(env.handle);
    xy.add_quadratic(id(0), id(1), 1.0);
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
    CHECK(!x_minus_x.is_constant());
    CHECK_EQ(x_minus_x.num_variables(), 1u);
    // x·x of a binary variable through the variable product (no pruning).
    Expression xx = Expression::empty(env.handle);
    xx.add_quadratic(id(0), id(0), 1.0);
    CHECK(xx.has_quadratic());
    CHECK_EQ(xx.degree(), 1u);
    CHECK_EQ(xx.get_quadratic(id(0), id(0)).value(), 0.0);
}

TEST_CASE("expression: equality") {
    const Env env = make_env({Vtype::Binary, Vtype::Binary, Vtype::Integer});
    const Env twin = make_env({Vtype::Binary, Vtype::Binary, Vtype::Integer});
    const Expression x1 = Expression::from_term_with_offset(env.handle, id(0), 1.0, 1.0);
    const Expression x1_again = Expression::from_term_with_offset(env.handle, id(0), 1.0, 1.0);
    const Expression x2 = Expression::from_term_with_offset(env.handle, id(0), 1.0, 2.0);
    CHECK((Expression::is_equal(x1, x1_again) && Expression::equal_contents(x1, x1_again)));
    CHECK(!Expression::is_equal(x1, x2));
    const Expression nan = Expression::from_term_with_offset(env.handle, id(0), kNaN, 1.0);
    CHECK(!Expression::is_equal(nan, nan));
    // Equal polynomials over two environments of the same variables.
    const Expression there = Expression::from_term_with_offset(twin.handle, id(0), 1.0, 1.0);
    CHECK(!Expression::is_equal(x1, there));
    CHECK(Expression::equal_contents(x1, there));
    // A present but empty quadratic part differs from none.
    Expression with_part = x1;
    with_part.add_quadratic(id(1), id(1), 0.0);
    Expression without = x1;
    without.add_linear(id(1), 0.0);
    CHECK(!Expression::is_equal(with_part, without));
    // Flags are compared by equal_contents only; a stored 0.0 pair equals a missing one.
    const Expression a = Expression::from_two_terms(env.handle, id(0), 0.0, id(2), 1.0);
    const Expression b = Expression::from_two_terms(env.handle, id(1), 0.0, id(2), 1.0);
    CHECK(Expression::is_equal(a, b));
    CHECK(!Expression::equal_contents(a, b));
    Expression q1 = x1;
    q1.add_quadratic(id(0), id(2), 1.0);
    Expression q2 = q1;
    q2.add_quadratic(id(0), id(2), -1.0);
    Expression q3 = x1;
    q3.add_quadratic(id(0), id(2), 0.0);
    CHECK(Expression::is_equal(q2, q3));
    // Higher-order parts: a missing term equals 0.0, NaN equals nothing.
    Expression h1 = Expression::empty(env.handle);
    const VarId k1[] = {id(0), id(1), id(2)};
    h1.add_product_term(k1, 2.0);
    Expression h2 = h1;
    h2.higher_order_entry(k1);
    const VarId k2[] = {id(2), id(2), id(0)};
    h2.add_product_term(k2, 0.0);
    CHECK(Expression::higher_order_terms_equal(h1, h2));
    h2.add_product_term(k2, kNaN);
    CHECK(!Expression::higher_order_terms_equal(h2, h2));
}

// ---------------------------------------------------------------------------
// Dense matrix input

TEST_CASE("expression: dense matrices fold their diagonal by type") {
    struct Row {
        Vtype type;
        double offset, l0, l1;
        std::vector<Term> quadratic;
    };
    const double m[] = {1.0, 2.0, 3.0, 4.0};
    const Row rows[] = {
        {Vtype::Integer, 0.0, 0.0, 0.0, {{{0, 0}, 1.0}, {{0, 1}, 5.0}, {{1, 1}, 4.0}}},
        {Vtype::Binary, 0.0, 1.0, 4.0, {{{0, 1}, 5.0}}},
        {Vtype::Spin, 5.0, 0.0, 0.0, {{{0, 1}, 5.0}}},
    };
    for (const Row& row : rows) {
        const Env env = make_env({row.type, row.type});
        for (const bool searching : {false, true}) {
            Expression e = Expression::empty(env.handle);
            const VarId key[] = {id(0), id(1), id(1)};
            if (searching) e.add_product_term(key, 0.0);  // a higher-order term forces the searching path
            e.resize(2);
            e.add_dense_quadratic(m, 2);
            CHECK_EQ(e.offset(), row.offset);
            CHECK_EQ(lin(e, 0), row.l0);
            CHECK_EQ(lin(e, 1), row.l1);
            CHECK(quadratic_terms(e) == row.quadratic);
        }
    }
}

TEST_CASE("expression: dense matrix zeros") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer});
    const double zero_diag[] = {0.0, 1.0, 0.0, 0.0};
    Expression fresh = Expression::empty(env.handle);
    fresh.add_dense_quadratic(zero_diag, 2);
    CHECK(quadratic_terms(fresh) == std::vector<Term>({{{0, 0}, 0.0}, {{0, 1}, 1.0}, {{1, 1}, 0.0}}));
    Expression held = Expression::empty(env.handle);
    held.add_quadratic(id(1), id(2), 1.0);
    held.add_dense_quadratic(zero_diag, 2);
    CHECK(quadratic_terms(held) == std::vector<Term>({{{0, 1}, 1.0}, {{1, 2}, 1.0}}));
    const double cancel[] = {1.0, 2.0, -2.0, 1.0};
    Expression none = Expression::empty(env.handle);
    none.add_dense_quadratic(cancel, 2);
    CHECK_EQ(none.quadratic_coefficient(id(0), id(1)), 0.0);
    CHECK_EQ(none.storage().quadratic_entries, 2u);
    Expression empty = Expression::empty(env.handle);
    empty.add_dense_quadratic({}, 0);
    CHECK(empty.has_quadratic());
    CHECK_PANICS(empty.add_dense_quadratic(std::span<const double>(zero_diag, 3), 2));
}

TEST_CASE("expression: sorted appends refuse a neighbour below the row's last") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer});
    Expression e = Expression::empty(env.handle);
    e.push_quadratic_sorted(id(0), id(2), 1.0);
    const auto refused = [&](std::uint32_t i, std::uint32_t j) {
        try {
            e.push_quadratic_sorted(id(i), id(j), 1.0);
        } catch (const orvane::Panic& p) {
            return p.text();
        }
        return std::string();
    };
    CHECK_EQ(refused(0, 1), std::string("VarIndex out of oder: last index <= 2 (is 1)"));
    e.push_quadratic_sorted(id(1), id(1), 0.0);
    CHECK_EQ(refused(0, 1), std::string("VarIndex out of oder: last index <= 1 (is 0)"));
    CHECK(quadratic_terms(e) == std::vector<Term>({{{0, 2}, 1.0}, {{1, 1}, 0.0}}));
}

// ---------------------------------------------------------------------------
// Substitution

TEST_CASE("expression: substitution expands and clears the target") {
    // x*y + 2x + 3 with x -> z + 1, all integer: y*z + y + 2z + 5.
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer});  // x, y, z
    Expression e = Expression::from_term_with_offset(env.handle, id(0), 2.0, 3.0);
    e.add_quadratic(id(0), id(1), 1.0);
    const Expression z1 = Expression::from_term_with_offset(env.handle, id(2), 1.0, 1.0);
    const Expression r = must(Expression::substitute(e, env.vars[0], z1));
    CHECK(listed(r.components()) == std::vector<Term>({{{}, 5.0}, {{1}, 1.0}, {{2}, 2.0}, {{1, 2}, 1.0}}));
    CHECK(!r.is_active(id(0)));
    CHECK_EQ(lin(r, 0), 0.0);
    CHECK_EQ(r.num_variables(), 2u);
    // The operands are unchanged.
    CHECK_EQ(e.num_variables(), 2u);
    CHECK_EQ(lin(e, 0), 2.0);
}

TEST_CASE("expression: substitution cases") {
    const Env bin = make_env({Vtype::Binary, Vtype::Binary});
    Expression xy = Expression::empty(bin.handle);
    xy.add_quadratic(id(0), id(1), 1.0);
    // Binary x*y with x -> y is y.
    const Expression y = must(Expression::substitute(xy, bin.vars[0], term(bin, 1, 1.0)));
    CHECK(listed(y.components()) == std::vector<Term>({{{1}, 1.0}}));
    // A target the expression does not hold: a rebuilt copy.
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer});
    Expression e = Expression::from_term_with_offset(env.handle, id(1), 2.0, 1.0);
    e.add_quadratic(id(1), id(2), 3.0);
    const VarId key[] = {id(0), id(1), id(2)};
    e.add_product_term(key, 4.0);
    CHECK(Expression::equal_contents(must(Expression::substitute(e, env.vars[3], term(env, 2, 1.0))), e));
    // x by x: the same polynomial, x still active.
    const Expression same = must(Expression::substitute(e, env.vars[1], term(env, 1, 1.0)));
    CHECK(Expression::equal_contents(same, e));
    // x by x + 1: nothing cleared.
    const Expression shifted = must(Expression::substitute(e, env.vars[1], Expression::from_term_with_offset(env.handle, id(1), 1.0, 1.0)));
    CHECK(shifted.is_active(id(1)));
    CHECK_EQ(lin(shifted, 1), 2.0 + 3.0 * 0.0);
    CHECK_EQ(lin(shifted, 2), 3.0);
    // x1 by 5 in x1 + x2: slot 1 inactive with 0.0.
    Expression five = Expression::empty(env.handle);
    five.set_offset(5.0);
    const Expression x12 = Expression::from_two_terms(env.handle, id(1), 1.0, id(2), 1.0);
    const Expression r1 = must(Expression::substitute(x12, env.vars[1], five));
    CHECK_EQ(r1.size(), 3u);
    CHECK(!r1.is_active(id(1)));
    CHECK_EQ(lin(r1, 1), 0.0);
    CHECK_EQ(r1.num_variables(), 1u);
    CHECK_EQ(r1.offset(), 5.0);
    // x1 by 5 in x0 + x1: the slot is cut off.
    const Expression x01 = Expression::from_two_terms(env.handle, id(0), 1.0, id(1), 1.0);
    const Expression r0 = must(Expression::substitute(x01, env.vars[1], five));
    CHECK_EQ(r0.size(), 1u);
    CHECK(!r0.get_linear(id(1)).has_value());
    // y + x - x replacing x in x (y below x): y, cut before x's slot.
    Expression yxx = Expression::from_two_terms(env.handle, id(1), 1.0, id(3), 1.0);
    CHECK(yxx.sub_assign(term(env, 3, 1.0)).has_value());
    const Expression ry = must(Expression::substitute(term(env, 3, 1.0), env.vars[3], yxx));
    CHECK_EQ(ry.size(), 3u);
    CHECK_EQ(ry.num_variables(), 1u);
    CHECK(listed(ry.components()) == std::vector<Term>({{{1}, 1.0}}));
    // A constant replacement lowers the degree of the terms it enters.
    const Expression low = must(Expression::substitute(e, env.vars[1], five));
    CHECK(listed(low.components()) == std::vector<Term>({{{}, 11.0}, {{2}, 15.0}, {{0, 2}, 20.0}}));
    CHECK(!low.has_higher_order());
}

// ---------------------------------------------------------------------------
// Evaluation

TEST_CASE("expression: evaluation reads active variables in the documented order") {
    const Env env = make_env({Vtype::Spin, Vtype::Binary, Vtype::Integer, Vtype::Real});
    Expression e = Expression::from_term_with_offset(env.handle, id(0), 2.0, 0.5);
    e.add_linear(id(1), 3.0);
    e.add_quadratic(id(2), id(3), 0.25);
    const VarId key[] = {id(1), id(2), id(3)};
    e.add_product_term(key, 1.5);
    e.resize(10);
    const double values[] = {-1.0, 1.0, 3.0, 0.1};
    std::vector<std::uint32_t> reads;
    const double v = orvane::evaluate(e, [&](std::uint32_t i) {
        reads.push_back(i);
        return values[i];
    });
    double expected = 0.5;
    expected = expected + 2.0 * -1.0;
    expected = expected + 3.0 * 1.0;
    expected = expected + (0.25 * 0.1) * 3.0;
    expected = expected + 1.5 * (((1.0 * 1.0) * 3.0) * 0.1);
    CHECK(bits_equal(v, expected));
    CHECK(reads == std::vector<std::uint32_t>({0, 1, 2, 3, 3, 2, 1, 2, 3}));  // 2 and 3 are active with 0.0
    Expression c = Expression::empty(env.handle);
    c.set_offset(7.0);
    CHECK_EQ(orvane::evaluate(c, [](std::uint32_t) -> double { throw std::runtime_error("read"); }), 7.0);
}

// ---------------------------------------------------------------------------
// Rebuilding from stored arrays

TEST_CASE("expression: rebuilding from stored arrays") {
    const Env env = make_env({Vtype::Integer, Vtype::Integer, Vtype::Integer});
    Expression e = Expression::neg(Expression::from_term_with_offset(env.handle, id(2), 2.0, 1.0));
    e.add_quadratic(id(2), id(2), 4.0);
    const VarId key[] = {id(2), id(2), id(2)};
    e.add_product_term(key, 3.0);
    std::vector<double> linear;
    std::vector<std::uint8_t> active;
    e.for_each_linear_slot([&](VarId, double v, bool a) {
        linear.push_back(v);
        active.push_back(a ? 1 : 0);
    });
    const auto rebuild = [&](auto&& tweak) {
        orvane::ExpressionRestore r(env.handle, e.offset(), linear, active, e.num_variables());
        r.set_quadratic_rows(3);
        r.append_quadratic(id(2), id(2), 4.0);
        r.set_higher_order_terms(1);
        r.set_higher_order(key, 3.0);
        tweak(r);
        return std::move(r).finish();
    };
    const auto same = rebuild([](orvane::ExpressionRestore&) {});
    CHECK((same.has_value() && Expression::equal_contents(*same, e)));
    CHECK(std::signbit(same->get_linear(id(0)).value()));
    CHECK(!rebuild([](orvane::ExpressionRestore& r) { r.append_quadratic(id(2), id(2), 1.0); }));
    CHECK(!rebuild([](orvane::ExpressionRestore& r) { r.append_quadratic(id(0), id(2), 1.0); }));
    CHECK(!rebuild([](orvane::ExpressionRestore& r) { r.set_quadratic_rows(4); }));
    const VarId inactive[] = {id(1), id(2), id(2)};
    CHECK(!rebuild([&](orvane::ExpressionRestore& r) { r.set_higher_order(inactive, 1.0); }));
    CHECK(!orvane::ExpressionRestore(env.handle, 0.0, linear, active, 2).finish());
    CHECK(!orvane::ExpressionRestore(env.handle, 0.0, linear, std::span(active).first(2), 1).finish());
}

// ---------------------------------------------------------------------------
// Randomized comparison with the dense model

/// The dense form of an expression, written out plainly: dense arrays, one row per slot.
struct Dense {
    EnvHandle env;
    double offset = 0.0;
    std::vector<double> linear;
    std::vector<std::uint8_t> active;
    std::uint64_t nv = 0;
    bool has_q = false;
    std::vector<std::vector<std::pair<double, std::uint32_t>>> rows;
    bool has_h = false;
    std::vector<std::pair<std::vector<std::uint32_t>, double>> ho;

    Vtype type(std::uint32_t i) const { return orvane::vtype_of(env, i); }
    std::size_t size() const { return linear.size(); }

    void grow(std::size_t n) {
        while (linear.size() < n) {
            linear.push_back(0.0);
            active.push_back(0);
            if (has_q) rows.emplace_back();
        }
    }
    void activate(std::uint32_t i) {
        grow(std::size_t{i} + 1);
        if (!active[i]) {
            active[i] = 1;
            ++nv;
        }
    }
    void ensure_q() {
        if (!has_q) {
            has_q = true;
            rows.assign(size(), {});
        }
    }
    double& entry(std::uint32_t i, std::uint32_t j) {
        const std::uint32_t r = std::min(i, j), k = std::max(i, j);
        auto& row = rows.at(r);
        auto it = std::lower_bound(row.begin(), row.end(), k, [](const auto& e, std::uint32_t v) { return e.second < v; });
        if (it == row.end() || it->second != k) it = row.insert(it, {0.0, k});
        return it->first;
    }
    void add_quadratic(std::uint32_t i, std::uint32_t j, double c) {
        activate(i);
        activate(j);
        ensure_q();
        const Vtype t = type(i);
        if (i == j && t == Vtype::Spin) {
            offset += c;
            return;
        }
        if (i == j && t == Vtype::Binary) {
            linear[i] += c;
            return;
        }
        if (c == 0.0) return;
        entry(i, j) += c;
    }
    double& ho_entry(std::vector<std::uint32_t> key) {
        std::sort(key.begin(), key.end());
        for (auto& [k, c] : ho)
            if (k == key) return c;
        ho.emplace_back(key, 0.0);
        return ho.back().second;
    }
    void add_product_term(const std::vector<std::uint32_t>& list, double c) {
        for (const auto i : list) activate(i);
        has_h = true;
        std::map<std::uint32_t, int> counts;
        for (const auto i : list) ++counts[i];
        std::vector<std::uint32_t> r;
        for (const auto& [i, n] : counts) {
            const Vtype t = type(i);
            const int emit = t == Vtype::Binary ? 1 : t == Vtype::Spin ? n % 2 : n;
            for (int k = 0; k < emit; ++k) r.push_back(i);
        }
        if (r.empty()) offset += c;
        else if (r.size() == 1) linear[r[0]] += c;
        else if (r.size() == 2) add_quadratic(r[0], r[1], c);
        else ho_entry(r) += c;
    }
    void prune() {
        if (has_q) {
            bool any = false;
            for (auto& row : rows) {
                std::erase_if(row, [](const auto& e) { return e.first == 0.0; });
                any = any || !row.empty();
            }
            if (!any) {
                has_q = false;
                rows.clear();
            }
        }
        if (has_h) {
            std::erase_if(ho, [](const auto& t) { return t.second == 0.0; });
            if (ho.empty()) has_h = false;
        }
    }
    void push_sorted(std::uint32_t i, std::uint32_t j, double c) {
        activate(i);
        activate(j);
        ensure_q();
        const Vtype t = type(i);
        if (i == j && t == Vtype::Binary) linear[i] += c;
        else if (i == j && t == Vtype::Spin) offset += c;
        else rows[std::min(i, j)].emplace_back(c, std::max(i, j));
    }
    void add_dense(const std::vector<double>& m, std::uint32_t n) {
        ensure_q();
        bool append = !has_h || ho.empty();
        for (const auto& row : rows) append = append && row.empty();
        for (std::uint32_t e = 0; e < n; ++e)
            for (std::uint32_t s = e; s < n; ++s) {
                const double x = s == e ? m[e * n + e] : m[e * n + s] + m[s * n + e];
                if (s != e && x == 0.0) continue;
                if (append) push_sorted(e, s, x);
                else add_quadratic(e, s, x);
            }
    }
    std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> quad_items() const {
        std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> out;
        for (std::uint32_t r = 0; r < rows.size(); ++r)
            for (const auto& [c, k] : rows[r]) out.emplace_back(r, k, c);
        return out;
    }
    std::vector<std::pair<std::uint32_t, double>> lin_items() const {
        std::vector<std::pair<std::uint32_t, double>> out;
        for (std::uint32_t i = 0; i < size(); ++i)
            if (active[i]) out.emplace_back(i, linear[i]);
        return out;
    }

    static Dense add(const Dense& a, const Dense& b, bool negate) {
        Dense r = a;
        if (r.size() < b.size()) r.grow(b.size());
        r.offset = negate ? r.offset - b.offset : r.offset + b.offset;
        for (std::uint32_t i = 0; i < b.size(); ++i)
            if (r.active[i] || b.active[i]) {
                r.activate(i);
                r.linear[i] += negate ? -b.linear[i] : b.linear[i];
            }
        if (b.has_q)
            for (const auto& [i, j, c] : b.quad_items()) r.add_quadratic(i, j, negate ? -c : c);
        if (b.has_h)
            for (const auto& [k, c] : b.ho) {
                r.has_h = true;
                r.ho_entry(k) += negate ? -c : c;
            }
        return r;
    }
    static Dense neg(const Dense& a) {
        Dense r = a;
        r.offset = -r.offset;
        for (double& v : r.linear) v = -v;
        for (auto& row : r.rows)
            for (auto& e : row) e.first = -e.first;
        for (auto& t : r.ho) t.second = -t.second;
        return r;
    }
    void scale_assign(double x) {
        offset = offset * x;
        for (double& v : linear) v = v * x;
        for (auto& row : rows)
            for (auto& e : row) e.first = e.first * x;
        for (auto& t : ho) t.second = t.second * x;
        prune();
    }
    static Dense mul_variable(const Dense& a, std::uint32_t f) {
        Dense r{a.env};
        r.linear.assign(a.size(), 0.0);
        r.active = a.active;
        r.nv = a.nv;
        r.activate(f);
        r.linear[f] += a.offset;
        for (std::uint32_t i = 0; i < a.size(); ++i)
            if (r.active[i]) r.add_quadratic(i, f, a.linear[i]);
        if (a.has_q) {
            r.ensure_q();
            for (const auto& [i, j, c] : a.quad_items()) r.add_product_term({i, j, f}, c);
        }
        if (a.has_h) {
            r.has_h = true;
            for (const auto& [k, c] : a.ho) {
                std::vector<std::uint32_t> l{f};
                l.insert(l.end(), k.begin(), k.end());
                r.add_product_term(l, c);
            }
        }
        r.prune();
        return r;
    }
    static std::vector<std::uint32_t> cat(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    static Dense mul(const Dense& a, const Dense& b) {
        Dense r{a.env};
        const auto al = a.lin_items(), bl = b.lin_items();
        const auto aq = a.quad_items(), bq = b.quad_items();
        r.offset += a.offset * b.offset;
        for (const auto& [j, v] : bl) {
            r.activate(j);
            r.linear[j] += v * a.offset;
        }
        for (const auto& [i, v] : al) {
            r.activate(i);
            r.linear[i] += v * b.offset;
        }
        for (const auto& [i, ai] : al)
            for (const auto& [j, bj] : bl) r.add_quadratic(i, j, ai * bj);
        if (a.has_q) {
            for (const auto& [i, j, c] : aq) r.add_quadratic(i, j, c * b.offset);
            for (const auto& [k, bk] : bl)
                for (const auto& [i, j, c] : aq) r.add_product_term({i, j, k}, c * bk);
            if (b.has_q)
                for (const auto& [i, j, c] : aq)
                    for (const auto& [k, l, d] : bq) r.add_product_term({i, j, k, l}, c * d);
            if (b.has_h)
                for (const auto& [key, kc] : b.ho)
                    for (const auto& [i, j, c] : aq) r.add_product_term(cat(key, {i, j}), c * kc);
        }
        if (b.has_q) {
            for (const auto& [k, l, d] : bq) r.add_quadratic(k, l, d * a.offset);
            for (const auto& [i, ai] : al)
                for (const auto& [k, l, d] : bq) r.add_product_term({k, l, i}, d * ai);
            if (a.has_h)
                for (const auto& [key, kc] : a.ho)
                    for (const auto& [k, l, d] : bq) r.add_product_term(cat(key, {k, l}), d * kc);
        }
        if (a.has_h) {
            for (const auto& [key, kc] : a.ho) {
                r.has_h = true;
                r.ho_entry(key) += kc * b.offset;
            }
            for (const auto& [key, kc] : a.ho)
                for (const auto& [j, bj] : bl) r.add_product_term(cat(key, {j}), bj * kc);
            if (b.has_h)
                for (const auto& [key, kc] : a.ho)
                    for (const auto& [lkey, lc] : b.ho) r.add_product_term(cat(key, lkey), kc * lc);
        }
        if (b.has_h) {
            for (const auto& [key, lc] : b.ho) {
                r.has_h = true;
                r.ho_entry(key) += lc * a.offset;
            }
            for (const auto& [key, lc] : b.ho)
                for (const auto& [i, ai] : al) r.add_product_term(cat(key, {i}), ai * lc);
        }
        r.prune();
        return r;
    }
    std::vector<Term> components() const {
        std::vector<Term> out;
        if (offset != 0.0) out.push_back({{}, offset});
        for (std::uint32_t i = 0; i < size(); ++i)
            if (linear[i] != 0.0) out.push_back({{i}, linear[i]});
        for (const auto& [i, j, c] : quad_items())
            if (c != 0.0) out.push_back({{i, j}, c});
        for (const auto& [k, c] : ho)
            if (c != 0.0) out.push_back({k, c});
        return out;
    }
    bool contains(std::uint32_t v) const {
        for (const Term& t : components())
            if (std::find(t.indices.begin(), t.indices.end(), v) != t.indices.end()) return true;
        return false;
    }
    static Dense substitute(const Dense& e, std::uint32_t t, const Dense& p) {
        Dense r{e.env};
        r.offset = 0.0 + e.offset;
        for (const auto& [i, c] : e.lin_items()) {
            if (i == t) {
                Dense s = p;
                s.scale_assign(c);
                r = add(r, s, false);
            } else {
                r.activate(i);
                r.linear[i] += c;
            }
        }
        for (const auto& [i, j, c] : e.quad_items()) {
            if (i != t && j != t) {
                r.add_quadratic(i, j, c);
                continue;
            }
            Dense term = i == t && j == t ? mul(p, p) : mul_variable(p, i == t ? j : i);
            term.scale_assign(c);
            r = add(r, term, false);
        }
        for (const auto& [key, c] : e.ho) {
            if (std::find(key.begin(), key.end(), t) == key.end()) {
                r.add_product_term(key, c);
                continue;
            }
            Dense term{e.env};
            term.offset = c;
            for (const auto k : key) term = k == t ? mul(term, p) : mul_variable(term, k);
            r = add(r, term, false);
        }
        if (!p.contains(t)) {
            const std::size_t k = r.size();
            if (std::size_t{t} + 1 == k) {
                r.linear.pop_back();
                if (r.active.back()) --r.nv;
                r.active.pop_back();
                if (r.has_q) r.rows.resize(t);
            } else if (t + 1 < k) {
                if (r.active[t]) --r.nv;
                r.active[t] = 0;
                r.linear[t] = 0.0;
            }
        }
        return r;
    }
    std::size_t degree() const {
        std::size_t d = 0;
        for (const double v : linear)
            if (v != 0.0) d = 1;
        if (has_q)
            for (const auto& row : rows)
                if (!row.empty()) d = 2;
        if (has_h && !ho.empty()) {
            d = 0;
            for (const auto& [k, c] : ho) d = std::max(d, k.size());
        }
        return d;
    }
    double evaluate(const std::vector<double>& values) const {
        double result = offset;
        for (std::uint32_t i = 0; i < size(); ++i)
            if (active[i]) result = result + linear[i] * values[i];
        for (const auto& [i, j, c] : quad_items()) result = result + (c * values[j]) * values[i];
        for (const auto& [k, c] : ho) {
            double p = 1.0;
            for (const auto i : k) p = p * values[i];
            result = result + c * p;
        }
        return result;
    }
    static bool is_equal(const Dense& a, const Dense& b) {
        if (!(a.offset == b.offset) || a.nv != b.nv || a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(a.linear[i] == b.linear[i])) return false;
        if (a.has_q != b.has_q) return false;
        const auto coef = [](const Dense& d, std::uint32_t i, std::uint32_t j) {
            for (const auto& [c, k] : d.rows[i])
                if (k == j) return c;
            return 0.0;
        };
        if (a.has_q)
            for (std::uint32_t i = 0; i < a.size(); ++i)
                for (std::uint32_t j = i; j < a.size(); ++j)
                    if (!(coef(a, i, j) == coef(b, i, j))) return false;
        if (a.has_h != b.has_h) return false;
        const auto find = [](const Dense& d, const std::vector<std::uint32_t>& k) {
            for (const auto& [key, c] : d.ho)
                if (key == k) return c;
            return 0.0;
        };
        for (const auto& [k, c] : a.ho)
            if (!(c == find(b, k))) return false;
        for (const auto& [k, c] : b.ho)
            if (!(c == find(a, k))) return false;
        return true;
    }
};

/// Reports the first field where the expression and the dense model differ.
std::string mismatch(const Expression& e, const Dense& d) {
    if (e.size() != d.size()) return "size";
    if (e.num_variables() != d.nv) return "num_variables";
    if (!bits_equal(e.offset(), d.offset)) return "offset";
    if (e.has_quadratic() != d.has_q) return "quadratic presence";
    if (e.has_higher_order() != d.has_h) return "higher-order presence";
    std::string diff;
    e.for_each_linear_slot([&](VarId i, double v, bool a) {
        const auto k = orvane::index_of(i);
        if (diff.empty() && (!bits_equal(v, d.linear[k]) || a != (d.active[k] != 0)))
            diff = "linear slot " + std::to_string(k);
    });
    if (!diff.empty()) return diff;
    std::vector<Term> q;
    for (const auto& [i, j, c] : d.quad_items()) q.push_back({{i, j}, c});
    if (quadratic_terms(e) != q) return "quadratic entries";
    std::vector<Term> h;
    for (const auto& [k, c] : d.ho) h.push_back({k, c});
    if (higher_order_terms(e) != h) return "higher-order terms";
    if (listed(e.components()) != d.components()) return "components";
    if (e.degree() != d.degree()) return "degree";
    return {};
}

/// Runs `steps` random operations over a pool of expressions and their dense
/// twins, comparing every field after each one. The environment has
/// `nvars` variables of rotating types; one is removed, so its ghost slot
/// reduces like an integer.
void run_random(std::uint32_t nvars, int steps, std::uint64_t seed, std::size_t cap) {
    Env env = make_env({});
    const Vtype types[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real};
    for (std::uint32_t k = 0; k < nvars; ++k) {
        std::string name = "v";
        name += std::to_string(k);
        env.vars.push_back(*orvane::add_variable(env.handle, name, types[(k * 7 + k / 4) % 4], std::nullopt));
    }
    orvane::remove_variable(env.handle, env.vars[nvars - 2].id);
    std::mt19937_64 rng(seed);
    const auto pick = [&](std::uint64_t n) { return static_cast<std::uint32_t>(rng() % n); };
    const auto coef = [&]() -> double {
        static const double table[] = {1.0, -1.0, 2.0, -2.0, 0.5, 3.0, -0.25, 0.0, -0.0, 1.5};
        const std::uint32_t r = pick(200);
        if (r == 0) return kNaN;
        if (r == 1) return kInf;
        if (r == 2) return -kInf;
        return table[r % std::size(table)];
    };
    const auto var = [&](std::uint32_t i) { return VarRef{env.handle, id(i)}; };

    struct Pair {
        Expression e;
        Dense d;
    };
    std::vector<Pair> pool;
    for (int k = 0; k < 6; ++k) pool.push_back({Expression::empty(env.handle), Dense{env.handle}});
    const auto big = [](const Pair& p) {
        const auto s = p.e.storage();
        return s.linear_entries + s.quadratic_entries + 4 * s.higher_order_terms;
    };

    int failures = 0;
    int equal_pairs = 0;
    for (int step = 0; step < steps && failures < 5; ++step) {
        const std::uint32_t a = pick(pool.size());
        const std::uint32_t b = pick(pool.size());
        Pair& pa = pool[a];
        const Pair pb = pool[b];
        const std::uint32_t i = pick(nvars), j = pick(nvars);
        const double c = coef();
        std::string op;
        switch (pick(18)) {
            case 0:
                op = "from_term";
                pa = {Expression::from_term_with_offset(env.handle, id(i), c, coef()), Dense{env.handle}};
                pa.d.activate(i);
                pa.d.linear[i] = c;
                pa.d.offset = pa.e.offset();
                break;
            case 1:
                op = "from_two_terms";
                pa = {Expression::from_two_terms(env.handle, id(i), c, id(j), 1.0), Dense{env.handle}};
                pa.d.grow(std::max(i, j) + 1);
                pa.d.activate(i);
                pa.d.linear[i] += c;
                pa.d.activate(j);
                pa.d.linear[j] += 1.0;
                break;
            case 2:
                op = "add_variable_assign";
                CHECK(pa.e.add_variable_assign(var(i), c).has_value());
                pa.d.activate(i);
                pa.d.linear[i] += c;
                break;
            case 3:
                op = "add";
                pa = {must(Expression::add(pa.e, pb.e)), Dense::add(pa.d, pb.d, false)};
                break;
            case 4:
                op = "sub";
                pa = {must(Expression::sub(pa.e, pb.e)), Dense::add(pa.d, pb.d, true)};
                break;
            case 5:
                op = "add_assign";
                CHECK(pa.e.add_assign(a == b ? pa.e : pb.e).has_value());
                pa.d = Dense::add(pa.d, pb.d, false);
                break;
            case 6:
                op = "sub_assign";
                CHECK(pa.e.sub_assign(a == b ? pa.e : pb.e).has_value());
                pa.d = Dense::add(pa.d, pb.d, true);
                break;
            case 7:
                op = "neg";
                pa = {Expression::neg(pb.e), Dense::neg(pb.d)};
                break;
            case 8:
                op = "scale";
                pa.e.scale_assign(c);
                pa.d.scale_assign(c);
                break;
            case 9:
                op = "mul_variable";
                pa = {must(Expression::mul_variable(pa.e, var(i))), Dense::mul_variable(pa.d, i)};
                break;
            case 10:
                if (big(pa) * big(pb) > 3 * cap) continue;
                op = "mul";
                pa = {must(Expression::mul(pa.e, pb.e)), Dense::mul(pa.d, pb.d)};
                break;
            case 11:
                op = "add_quadratic";
                pa.e.add_quadratic(id(i), id(j), c);
                pa.d.add_quadratic(i, j, c);
                break;
            case 12: {
                op = "add_product_term";
                std::vector<std::uint32_t> list{i, j, pick(nvars)};
                if (pick(2)) list.push_back(pick(nvars));
                std::vector<VarId> ids;
                for (const auto x : list) ids.push_back(id(x));
                pa.e.add_product_term(ids, c);
                pa.d.add_product_term(list, c);
                break;
            }
            case 13:
                op = "prune";
                pa.e.prune_zeros();
                pa.d.prune();
                break;
            case 14:
                op = "activate";
                pa.e.activate(id(i));
                pa.d.activate(i);
                pa.e.resize(std::max<std::uint64_t>(pa.e.size(), j));
                pa.d.grow(std::max<std::size_t>(pa.d.size(), j));
                break;
            case 15:
                if (big(pa) * (big(pb) + 1) > 2 * cap) continue;
                op = "substitute";
                pa = {must(Expression::substitute(pa.e, var(i), pb.e)), Dense::substitute(pa.d, i, pb.d)};
                break;
            case 16: {
                op = "dense";
                const std::uint32_t n = 1 + pick(3);
                std::vector<double> m(n * n);
                for (double& x : m) x = coef();
                pa.e.add_dense_quadratic(m, n);
                pa.d.add_dense(m, n);
                break;
            }
            case 17: {
                op = "equality";
                const bool expect = Dense::is_equal(pa.d, pb.d);
                equal_pairs += expect;
                if (Expression::is_equal(pa.e, pb.e) != expect) {
                    ++failures;
                    std::fprintf(stderr, "step %d: is_equal disagrees\n", step);
                }
                const std::vector<double> values = [&] {
                    std::vector<double> v(nvars);
                    for (double& x : v) x = static_cast<double>(static_cast<int>(pick(5)) - 2) * 0.5;
                    return v;
                }();
                const double got = orvane::evaluate(pa.e, [&](std::uint32_t k) { return values.at(k); });
                if (!bits_equal(got, pa.d.evaluate(values))) {
                    ++failures;
                    std::fprintf(stderr, "step %d: evaluate disagrees\n", step);
                }
                if (pa.e.contains_variable(id(i)) != pa.d.contains(i)) {
                    ++failures;
                    std::fprintf(stderr, "step %d: contains_variable disagrees\n", step);
                }
                break;
            }
        }
        const std::string diff = mismatch(pa.e, pa.d);
        if (!diff.empty()) {
            ++failures;
            std::fprintf(stderr, "step %d after %s: %s differs\n", step, op.c_str(), diff.c_str());
        }
        if (big(pa) > cap) pa = {Expression::empty(env.handle), Dense{env.handle}};
    }
    CHECK_EQ(failures, 0);
    CHECK(equal_pairs > 0);
}

TEST_CASE("expression: random operations agree with the dense model") {
    struct Row {
        std::uint32_t variables;
        int steps;
        std::uint64_t seed;
        std::size_t cap;  ///< stored terms beyond which an expression starts afresh
    };
    const Row rows[] = {
        {11, 20000, 20240611, 150},  // few variables: many collisions, cancellations and reductions
        {80, 4000, 77, 400},         // more: out-of-order ids, hashed lookups, sparse inactive runs
    };
    for (const Row& row : rows) run_random(row.variables, row.steps, row.seed, row.cap);
}

}  // namespace
