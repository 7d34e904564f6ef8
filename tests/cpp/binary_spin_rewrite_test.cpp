// The direct walk of the binary/spin exchange against one substitution after
// the other, bit for bit; and the walk of solutions back.
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing.hpp"
#include "core/environment/environment.hpp"
#include "core/expression/expression.hpp"
#include "core/solution/solution.hpp"
#include "transformations/analysis_cache.hpp"
#include "transformations/binary_spin_pass.hpp"
#include "transformations/binary_spin_rewrite.hpp"

namespace {

using orvane::EnvHandle;
using orvane::Exchange;
using orvane::ExchangeLink;
using orvane::Expression;
using orvane::VarId;
using orvane::VariableExchange;
using orvane::Vtype;

// The tests compare several ways of replacing variables in an expression by a linear function of
// new ones, with one substitution after the other as the reference. A random setup adds and
// removes variables in an environment, a twin environment restores the old types, and an
// expression built on the twin is carried over to the exchanged environment, where
// VariableExchange rewrites it. Results are compared as texts that spell doubles as the integers
// of their bits, so 0.0 and -0.0 differ and a single rounding step shows. The last tests send a
// small solution through BinarySpinPass::backwards and check its names and columns.
std::string bits(double v) { return std::to_string(std::bit_cast<std::uint64_t>(v)); }

/// Everything an expression shows, floats by their bits, terms in their order.
std::string dump(const Expression& e) {
    std::string out = "offset " + bits(e.offset()) + " size " + std::to_string(e.size()) + " nv " +
                      std::to_string(e.num_variables()) + "\nlinear";
    e.for_each_linear_slot([&](VarId id, double v, bool active) {
        // An inactive slot is printed, marked `~`, when it holds something other than +0.0. The
        // signbit test is needed because `-0.0 != 0.0` is false; without it a leftover -0.0 would
        // go unnoticed.
        if (active || v != 0.0 || std::signbit(v))
            out += " " + std::to_string(orvane::index_of(id)) + (active ? "=" : "~") + bits(v);
    });
    // Whether the part exists is written apart from its entries, so an empty quadratic part and a
    // missing one give different texts. Two cases of the higher-order table rest on this.
    out += e.has_quadratic() ? "\nquadratic" : "\nno quadratic";
    e.for_each_quadratic([&](VarId r, VarId n, double c) {
        out += " " + std::to_string(orvane::index_of(r)) + "," + std::to_string(orvane::index_of(n)) + "=" + bits(c);
    });
    out += e.has_higher_order() ? "\nhigher" : "\nno higher";
    e.for_each_higher_order([&](std::span<const VarId> key, double c) {
        out += " ";
        for (const VarId k : key) out += std::to_string(orvane::index_of(k)) + "-";
        out += "=" + bits(c);
    });
    return out;
}

// Once make_setup returns, `env` is in its exchanged state: the targets in `exchanges` are removed
// from it. `all` still lists them, and perhaps one more variable removed at random, so an id from
// `all` need not be live.
struct Setup {
    EnvHandle env;
    std::vector<VarId> all;        ///< every variable made, before the exchange
    std::vector<VarId> kept;       ///< those not replaced
    std::vector<Exchange> exchanges;
};

/// `n` variables of random types; those of type `old_type` are exchanged as
/// the pass does: a new variable added right before its old one leaves.
Setup make_setup(std::mt19937_64& rng, int n, Vtype old_type, Vtype new_type) {
    Setup s{orvane::Environment::create(), {}, {}, {}};
    const Vtype types[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real};
    for (int i = 0; i < n; ++i) {
        auto v = orvane::add_variable(s.env, "v" + std::to_string(i), types[rng() % 4], std::nullopt);
        REQUIRE(v.has_value());
        s.all.push_back(v->id);
    }
    // About a third of the non-empty setups lose one variable before the exchange, which leaves a
    // dead slot among the live ones. The empty check comes first because a remainder by zero is
    // undefined.
    if (!s.all.empty() && rng() % 3 == 0) orvane::remove_variable(s.env, s.all[rng() % s.all.size()]);
    std::vector<VarId> old;
    // The ids are sorted into both lists before anything is exchanged, in creation order, which
    // then becomes the order of the exchanges. A variable removed above has no live record and
    // lands in neither list.
    for (const VarId id : s.all) {
        const auto* r = s.env.read()->live_record(id);
        if (r == nullptr) continue;
        (r->vtype == old_type ? old : s.kept).push_back(id);
    }
    for (const VarId id : old) {
        auto added = orvane::add_variable(s.env, "new" + std::to_string(orvane::index_of(id)), new_type, std::nullopt);
        REQUIRE(added.has_value());
        orvane::remove_variable(s.env, id);
        s.exchanges.push_back(Exchange{id, added->id});
    }
    return s;
}

/// An environment of the same slots with the types from before the
/// exchange (a removed slot as Real): expressions are built there, since the
/// types decide the reductions, and then moved to the exchanged environment.
EnvHandle twin_before_exchange(const Setup& s, Vtype old_type) {
    EnvHandle twin = orvane::Environment::create();
    const std::size_t slots = s.env.read()->slot_count();
    // Adding in slot order lets slot i of the twin stand for slot i of the setup, so one VarId
    // names both. For a binary in slot 0 replaced by a spin in slot 4, the twin gets a Binary at 0
    // and a Spin at 4.
    for (std::size_t i = 0; i < slots; ++i) {
        Vtype t = s.env.read()->slot(i).vtype;
        for (const Exchange& x : s.exchanges)
            if (orvane::index_of(x.target) == i) t = old_type;
        // Targets already got `old_type` back in the loop above, so a slot that is still Ghost
        // here is one removed without being exchanged.
        auto added = orvane::add_variable(twin, "t" + std::to_string(i), t == Vtype::Ghost ? Vtype::Real : t,
                                          std::nullopt);
        if (!added) throw std::runtime_error("twin variable");
    }
    return twin;
}

/// One random round of the exchange tests: a direction, a setup of `n`
/// variables (`many` + up to `many_spread` in a quarter of the rounds, else
/// 2 + up to `few_spread`), the targets then the kept variables, and the
/// environment from before the exchange; none when nothing is exchanged.
struct Round {
    ExchangeLink link;
    Setup s;
    // The targets among these ids are dead in `s.env` and live in `twin`, so an expression over
    // `vars` has to be built on `twin` first and cloned into `s.env` afterwards.
    std::vector<VarId> vars;
    EnvHandle twin;
};

std::optional<Round> random_round(std::mt19937_64& rng, int many, int many_spread, int few_spread) {
    const bool to_spin = rng() % 2 == 0;
    const Vtype old_type = to_spin ? Vtype::Binary : Vtype::Spin;
    // The link is factor, then constant. A binary becomes -0.5·s + 0.5, so s = 1 gives 0 and s =
    // -1 gives 1; a spin becomes -2·b + 1, so b = 0 gives 1 and b = 1 gives -1. The two are
    // inverses of each other.
    const ExchangeLink link = to_spin ? ExchangeLink{-0.5, 0.5} : ExchangeLink{-2.0, 1.0};
    // With `many` 150, `many_spread` 100 and `few_spread` 10 this yields 150 to 249 variables in a
    // quarter of the rounds and 2 to 11 in the others.
    const int n = rng() % 4 == 0 ? many + static_cast<int>(rng() % many_spread)
                                 : 2 + static_cast<int>(rng() % few_spread);
    Setup s = make_setup(rng, n, old_type, to_spin ? Vtype::Spin : Vtype::Binary);
    std::vector<VarId> vars;
    for (const Exchange& x : s.exchanges) vars.push_back(x.target);
    vars.insert(vars.end(), s.kept.begin(), s.kept.end());
    if (vars.empty() || s.exchanges.empty()) return std::nullopt;
    EnvHandle twin = twin_before_exchange(s, old_type);
    return Round{link, std::move(s), std::move(vars), std::move(twin)};
}

// Half of the draws are special values: both zeros, small integers and 1/3, which has no exact
// binary form and so exposes a different order of rounding. The integers run from -3 to 3; the
// cast to int comes before the subtraction, since 0 - 3 on the unsigned draw would wrap around.
double coefficient(std::mt19937_64& rng) {
    switch (rng() % 8) {
        case 0: return 0.0;
        case 1: return -0.0;
        case 2: return static_cast<double>(static_cast<int>(rng() % 7) - 3);
        case 3: return 1.0 / 3.0;
        default: return std::uniform_real_distribution<double>(-10.0, 10.0)(rng);
    }
}

/// A random expression over the variables before the exchange; higher-order
/// terms only over `ho_vars`.
Expression random_expression(std::mt19937_64& rng, const EnvHandle& env, const std::vector<VarId>& vars,
                             const std::vector<VarId>& ho_vars) {
    Expression e = Expression::empty(env);
    e.set_offset(coefficient(rng));
    const int terms = static_cast<int>(rng() % 30);
    for (int k = 0; k < terms; ++k) {
        // `vars` must not be empty, or the remainder is undefined; the callers skip such rounds. x
        // and y may be the same variable, which makes the quadratic cases below build squares too.
        const VarId x = vars[rng() % vars.size()];
        const VarId y = vars[rng() % vars.size()];
        const double c = coefficient(rng);
        switch (rng() % 6) {
            case 0: e.add_linear(x, c); break;
            case 1:
            case 2: e.add_quadratic(x, y, c); break;
            case 3:  // an entry that cancels to 0.0
                e.add_quadratic(x, y, 2.5);
                e.add_quadratic(x, y, -2.5);
                break;
            case 4:
                if (!ho_vars.empty()) {
                    const VarId f[] = {ho_vars[rng() % ho_vars.size()], ho_vars[rng() % ho_vars.size()]};
                    e.add_product_term(f, c);  // a square of an integer stays on the diagonal
                    const VarId g[] = {ho_vars[rng() % ho_vars.size()], ho_vars[rng() % ho_vars.size()],
                                       ho_vars[rng() % ho_vars.size()]};
                    e.add_product_term(g, c);
                    std::vector<VarId> longer;  // four or five factors
                    for (std::size_t n = 4 + rng() % 2; n > 0; --n) longer.push_back(ho_vars[rng() % ho_vars.size()]);
                    e.add_product_term(longer, coefficient(rng));
                }
                break;
            default: e.activate(x); break;
        }
    }
    if (rng() % 4 == 0) e = Expression::neg(e);  // -0.0 in inactive slots and zero coefficients
    return e;
}

TEST_CASE("variable exchange: the direct walk equals one substitution after the other") {
    std::mt19937_64 rng(20261216);
    // Rounds with nothing to exchange are skipped, so this counts the ones really compared. The
    // final check keeps the test from passing on skipped rounds alone.
    int direct = 0;
    for (int round = 0; round < 3000; ++round) {
        // Few variables, or many of which an expression holds a few (the sparse writing).
        auto r = random_round(rng, 150, 100, 10);
        if (!r) continue;
        const auto& [link, s, vars, twin] = *r;
        // The expression is built over the variables as they were, in the
        // environment from before the exchange.
        const Expression built = random_expression(rng, twin, vars, s.kept);
        // The clone keeps the ids of the terms, so it still names the targets although they are no
        // longer live in `s.env`. Building there directly would apply the reductions of the wrong
        // types.
        const Expression e = built.clone_with_env(s.env);

        // The slot count is read after the exchange, so it covers the new variables as well as the
        // old ones.
        VariableExchange exchange(s.exchanges, link, s.env.read()->slot_count());
        const Expression expected = exchange.apply_one_by_one(e);
        const auto got = exchange.apply_directly(e);
        // Higher-order terms were drawn over the kept variables and the coefficients are finite
        // and of moderate size, so the direct walk is required to give a result here rather than
        // decline.
        REQUIRE(got.has_value());
        ++direct;
        INFO("round " << round << "\n" << dump(e));
        CHECK_EQ(dump(*got), dump(expected));
        CHECK(Expression::equal_contents(*got, expected).value());
    }
    CHECK(direct > 1000);
}

TEST_CASE("variable exchange: linear and quadratic terms whose coefficients are not zero, as most models hold") {
    // The walk in storage order covers these; products that overflow or
    // vanish and squares of kept variables are among them.
    std::mt19937_64 rng(7);
    // Times -2.0, 1e308 passes the largest double and becomes infinite. Times 0.5, 5e-324, the
    // smallest positive double, falls halfway between itself and zero and rounds to zero.
    const double extremes[] = {1e308, -1e308, 5e-324, 1e-310};
    for (int round = 0; round < 2000; ++round) {
        auto r = random_round(rng, 100, 100, 12);
        if (!r) continue;
        const auto& [link, s, vars, twin] = *r;
        Expression built = Expression::empty(twin);
        built.set_offset(coefficient(rng));
        // About one draw in fifty is an extreme. The comparison with 0.0 also catches -0.0, so
        // both zeros are replaced by 1.5 and each term goes in with a nonzero coefficient.
        const auto nonzero = [&] {
            if (rng() % 50 == 0) return extremes[rng() % 4];
            const double c = coefficient(rng);
            return c == 0.0 ? 1.5 : c;
        };
        for (int k = static_cast<int>(rng() % 60); k > 0; --k) {
            const VarId x = vars[rng() % vars.size()];
            const VarId y = rng() % 8 == 0 && !s.kept.empty() ? x : vars[rng() % vars.size()];
            if (rng() % 3 == 0) built.add_linear(x, nonzero());
            else built.add_quadratic(x, y, nonzero());
        }
        const Expression e = built.clone_with_env(s.env);
        VariableExchange exchange(s.exchanges, link, s.env.read()->slot_count());
        const Expression expected = exchange.apply_one_by_one(e);
        INFO("round " << round << "\n" << dump(e));
        // `apply` is called instead of `apply_directly` because the extremes can produce products
        // on which the direct walk gives no result; `apply` has to match the reference in those
        // rounds too.
        CHECK_EQ(dump(exchange.apply(e)), dump(expected));
    }
}

TEST_CASE("variable exchange: with higher-order terms on the targets, all ways agree") {
    std::mt19937_64 rng(99);
    int direct_count = 0;
    for (int round = 0; round < 1500; ++round) {
        const bool to_spin = rng() % 2 == 0;
        const Vtype old_type = to_spin ? Vtype::Binary : Vtype::Spin;
        const int n = rng() % 4 == 0 ? 40 + static_cast<int>(rng() % 40) : 2 + static_cast<int>(rng() % 10);
        Setup s = make_setup(rng, n, old_type, to_spin ? Vtype::Spin : Vtype::Binary);
        if (s.exchanges.empty()) continue;
        std::vector<VarId> vars;
        // About a third of the targets are left out of the expression but stay in the exchange
        // list, so some substitutions find no term of their own to rewrite.
        for (const Exchange& x : s.exchanges)
            if (rng() % 3 != 0) vars.push_back(x.target);
        vars.insert(vars.end(), s.kept.begin(), s.kept.end());
        if (vars.empty()) continue;
        const EnvHandle twin = twin_before_exchange(s, old_type);
        // Higher-order terms over every variable, targets included.
        const Expression e = random_expression(rng, twin, vars, vars).clone_with_env(s.env);
        VariableExchange exchange(s.exchanges, to_spin ? ExchangeLink{-0.5, 0.5} : ExchangeLink{-2.0, 1.0},
                                  s.env.read()->slot_count());
        INFO("round " << round << "\n" << dump(e));
        // The reference text is made once and each other way is held against it. `apply_stepwise`
        // and `apply` must match in each round, while the direct walk may decline; the counter
        // makes sure it does not do so too often.
        const std::string expected = dump(exchange.apply_one_by_one(e));
        CHECK_EQ(dump(exchange.apply_stepwise(e)), expected);
        CHECK_EQ(dump(exchange.apply(e)), expected);
        if (const auto direct = exchange.apply_directly(e)) {
            ++direct_count;
            CHECK_EQ(dump(*direct), expected);
        }
    }
    CHECK(direct_count > 1000);
}

TEST_CASE("variable exchange: higher-order terms that meet others") {
    // Binaries a, b are exchanged for spins (a first); x, y, z are integers.
    struct Case {
        const char* what;
        bool both;  ///< b is exchanged too
        // The builders capture nothing, which is what lets the lambdas convert to plain function
        // pointers. They leave a parameter unnamed where the case does not use that variable.
        void (*build)(Expression& e, VarId a, VarId b, VarId x, VarId y, VarId z);
    };
    const Case cases[] = {
        {"a later term is met first", true,
         [](Expression& e, VarId a, VarId, VarId x, VarId y, VarId z) {
             const VarId t[] = {a, x, y, z};
             const VarId rest[] = {x, y, z};
             // With a = -0.5·s + 0.5 this term becomes -1·s·x·y·z + 1·x·y·z. The second piece
             // meets the term added next, so x·y·z must end at 5 + 1 = 6.
             e.add_product_term(t, 2.0);
             e.add_product_term(rest, 5.0);
         }},
        {"a later term is met first, one exchange", false,
         [](Expression& e, VarId a, VarId, VarId x, VarId y, VarId z) {
             const VarId u[] = {x, z, y};
             const VarId t[] = {a, x, y, z};
             const VarId rest[] = {x, y, z};
             e.add_product_term(u, 1.5);
             e.add_product_term(t, 2.0);
             e.add_product_term(rest, 5.0);
         }},
        {"a quadratic entry cancels, then goes", true,
         [](Expression& e, VarId a, VarId b, VarId x, VarId y, VarId) {
             const VarId t[] = {a, x, y};
             e.add_quadratic(x, y, 1.0);
             // Expanding a turns -2·a·x·y into 1·s·x·y - 1·x·y, and the -1 meets the 1.0 added
             // just before. The x·y entry is then exactly 0.0, and the exchange of b that follows
             // decides what becomes of it.
             e.add_product_term(t, -2.0);
             e.add_linear(b, 3.0);
         }},
        {"a quadratic entry cancels and stays", false,
         [](Expression& e, VarId a, VarId, VarId x, VarId y, VarId) {
             const VarId t[] = {a, x, y};
             e.add_quadratic(x, y, 1.0);
             // The same cancellation to 0.0 as in the case before, but no second exchange follows,
             // so the zero entry is expected to remain in the result.
             e.add_product_term(t, -2.0);
         }},
        {"only a zero entry and no target: the part goes at the second rebuild", true,
         [](Expression& e, VarId, VarId, VarId x, VarId y, VarId) {
             e.add_quadratic(x, y, 1.0);
             e.add_quadratic(x, y, -1.0);
         }},
        {"only a zero entry and no target, one rebuild: the part stays, empty", false,
         [](Expression& e, VarId, VarId, VarId x, VarId y, VarId) {
             e.add_quadratic(x, y, 1.0);
             e.add_quadratic(x, y, -1.0);
         }},
        {"a term of both targets", true,
         [](Expression& e, VarId a, VarId b, VarId x, VarId y, VarId z) {
             const VarId t[] = {a, b, x, y};
             const VarId u[] = {b, x, y};
             const VarId v[] = {x, y, z};
             e.add_product_term(v, 0.25);
             // In spins this is 0.75·(1 - s0)·(1 - s1)·x·y, and the next term is -0.75·(1 -
             // s1)·x·y. Their sums for x·y and for s1·x·y are both 0, which leaves -0.75·s0·x·y
             // and 0.75·s0·s1·x·y.
             e.add_product_term(t, 3.0);
             e.add_product_term(u, -1.5);
             e.add_quadratic(a, z, 1.0);
         }},
        {"a square of an integer", true,
         [](Expression& e, VarId a, VarId, VarId x, VarId, VarId z) {
             const VarId t[] = {a, x, x};
             const VarId u[] = {z, a, x, x};
             e.add_product_term(t, 3.0);
             e.add_product_term(u, 1.0);
             // 3·a·x·x yields 1.5·x·x - 1.5·s·x·x, so its first piece cancels this diagonal entry
             // to exactly 0.
             e.add_quadratic(x, x, -1.5);
         }},
    };
    for (const Case& c : cases) {
        INFO(c.what);
        const EnvHandle before = orvane::Environment::create();
        const EnvHandle env = orvane::Environment::create();
        VarId ids[5];
        const Vtype types[] = {Vtype::Binary, Vtype::Binary, Vtype::Integer, Vtype::Integer, Vtype::Integer};
        for (int i = 0; i < 5; ++i) {
            const std::string name = "v" + std::to_string(i);
            REQUIRE(orvane::add_variable(before, name, types[i], std::nullopt).has_value());
            // When b is not exchanged it is declared Real in `env`, though `before` holds it as
            // Binary. The builders of those cases do not use b, so the two types never meet in a
            // term.
            ids[i] = orvane::add_variable(env, name, i < 2 && !c.both && i == 1 ? Vtype::Real : types[i],
                                          std::nullopt)->id;
        }
        Expression built = Expression::empty(before);
        c.build(built, ids[0], ids[1], ids[2], ids[3], ids[4]);
        const Expression e = built.clone_with_env(env);
        std::vector<Exchange> exchanges;
        for (int i = 0; i < (c.both ? 2 : 1); ++i) {
            auto added = orvane::add_variable(env, "s" + std::to_string(i), Vtype::Spin, std::nullopt);
            REQUIRE(added.has_value());
            orvane::remove_variable(env, ids[i]);
            exchanges.push_back(Exchange{ids[i], added->id});
        }
        // The exchanges are listed as a, then b, and are made after the clone, so `e` refers to
        // variables that are gone from `env` by now.
        VariableExchange exchange(exchanges, ExchangeLink{-0.5, 0.5}, env.read()->slot_count());
        const auto direct = exchange.apply_directly(e);
        REQUIRE(direct.has_value());
        CHECK_EQ(dump(*direct), dump(exchange.apply_one_by_one(e)));
    }
}

TEST_CASE("variable exchange: what the direct walk leaves to the one-by-one rewrite") {
    std::mt19937_64 rng(7);
    // With n = 0 no variable is made and no exchange is listed; what this gives is an empty
    // environment. Here a stays live beside its replacement s_a.
    Setup s = make_setup(rng, 0, Vtype::Binary, Vtype::Spin);
    auto a = orvane::add_variable(s.env, "a", Vtype::Binary, std::nullopt);
    auto x = orvane::add_variable(s.env, "x", Vtype::Integer, std::nullopt);
    auto y = orvane::add_variable(s.env, "y", Vtype::Integer, std::nullopt);
    auto sa = orvane::add_variable(s.env, "s_a", Vtype::Spin, std::nullopt);
    REQUIRE((a && x && y && sa));
    VariableExchange exchange({Exchange{a->id, sa->id}}, ExchangeLink{-0.5, 0.5}, s.env.read()->slot_count());

    // The infinite coefficient sits on x, which is not exchanged, and the direct walk is still
    // expected to decline.
    Expression infinite = Expression::from_term(s.env, x->id, std::numeric_limits<double>::infinity());
    Expression tiny = Expression::empty(s.env);  // a·(tiny) rounds to zero
    tiny.add_quadratic(a->id, x->id, 4.9406564584124654e-324);
    for (const Expression* e : {&infinite, &tiny}) {
        CHECK_FALSE(exchange.apply_directly(*e).has_value());
        CHECK_EQ(dump(exchange.apply(*e)), dump(exchange.apply_one_by_one(*e)));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Walking solutions back

namespace {

using orvane::AnalysisCache;
using orvane::BinarySpinInfo;
using orvane::BinarySpinPass;
using orvane::ColElement;
using orvane::SampleColumn;
using orvane::Solution;

/// Columns s_a (spin), s_b (binary), n (integer), and a name without a column.
Solution spin_solution() {
    // Names belong to columns by position, not by VarId: the ids run 3, 0, 2 while the names
    // follow the order of the columns. The values -128 and 2 lie outside the spin and binary
    // ranges, to pin down what the conversions do with them.
    Solution s;
    s.samples.emplace_back(ColElement<std::int8_t>{VarId(3), {-1, 1, -128}});
    s.samples.emplace_back(ColElement<std::uint8_t>{VarId(0), {0, 1, 2}});
    s.samples.emplace_back(ColElement<std::int64_t>{VarId(2), {5, 6, 7}});
    s.variable_names = {"s_a", "s_b", "n", "s_c"};
    s.n_samples = 3;
    s.counts = {1, 1, 1};
    return s;
}

TEST_CASE("binary-spin backwards: columns of the new names, of their new type, only") {
    // The record holds the old type, then the new one, and each pair in the map is the old name,
    // then the new name. Walking back therefore looks for the second name and puts the first in
    // its place.
    BinarySpinInfo to_spin{{}, Vtype::Binary, Vtype::Spin};
    to_spin.map.push("a", "s_a");
    to_spin.map.push("b", "s_b");
    to_spin.map.push("n0", "n");
    to_spin.map.push("c", "s_c");
    AnalysisCache cache;
    // The key has to be the one under which the pass looks for its record; the test with a foreign
    // value below uses the same key.
    cache.insert("binary-spin", to_spin);
    const BinarySpinPass pass(Vtype::Spin, std::nullopt);

    const Solution back = pass.backwards(spin_solution(), cache);
    // s_a: spin to binary ((1 - s) as a byte, halved); s_b is no spin column
    // and n no spin either: both stay as they are; s_c has no column.
    CHECK_EQ(back.variable_names, std::vector<std::string>{"a", "s_b", "n", "s_c"});
    // Traced: -1 gives 2 / 2 = 1, 1 gives 0 and -128 gives 129 / 2 = 64 in integers. 129 fits an
    // unsigned byte but not a signed one.
    CHECK(back.samples[0] == SampleColumn(ColElement<std::uint8_t>{VarId(3), {1, 0, 64}}));
    CHECK(back.samples[1] == spin_solution().samples[1]);
    CHECK(back.samples[2] == spin_solution().samples[2]);

    BinarySpinInfo to_binary{{}, Vtype::Spin, Vtype::Binary};
    to_binary.map.push("b", "s_b");
    AnalysisCache binary_cache;
    binary_cache.insert("binary-spin", to_binary);
    const Solution spins = BinarySpinPass(Vtype::Binary, std::nullopt).backwards(spin_solution(), binary_cache);
    CHECK_EQ(spins.variable_names, std::vector<std::string>{"s_a", "b", "n", "s_c"});
    // The reverse conversion is 1 - 2·b: 0 gives 1, 1 gives -1 and the stray 2 gives -3. It is not
    // clamped to the spin values.
    CHECK(spins.samples[1] == SampleColumn(ColElement<std::int8_t>{VarId(0), {1, -1, -3}}));
    CHECK(spins.samples[0] == spin_solution().samples[0]);

    // No record, or something else under the name: nothing changes.
    AnalysisCache foreign;
    foreign.insert("binary-spin", orvane::MaxBias{2.0});
    for (const AnalysisCache& c : {foreign, AnalysisCache{}}) {
        const Solution same = pass.backwards(spin_solution(), c);
        CHECK_EQ(same.variable_names, spin_solution().variable_names);
        CHECK(same.samples == spin_solution().samples);
    }
}

}  // namespace
