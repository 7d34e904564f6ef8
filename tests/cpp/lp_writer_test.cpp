// The LP writer's core: the expression text written straight from the
// stored terms is the text of the tree chain (expression_to_lp_tree,
// simplify, append_lp_text) for every expression, odd values included; and
// fatal conditions met while the model is locked come back as values.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/constraint/constraint.hpp"
#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "testing.hpp"
#include "translator/lp/lp_expr_parts.hpp"
#include "translator/lp/lp_expression_text.hpp"
#include "translator/lp/lp_render.hpp"
#include "translator/lp/lp_writer.hpp"

namespace {

using namespace orvane;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The reference text. A failure to build the parts becomes a string with the prefix "error: ", the
// same one direct() uses, so the two routes are compared as plain strings whether they succeed or
// fail.
std::string through_trees(const Expression& e, bool keep, bool halved) {
    auto parts = expression_to_lp_tree(e, keep);
    if (!parts) return "error: " + parts.error().text;
    CHECK(parts->simplify());
    return lp_tree_to_text(*parts, halved);
}

// A null `names` selects the overload that takes no name table; both overloads must give the same
// text.
std::string direct(const Expression& e, bool keep, bool halved, const LpNameTable* names) {
    std::string out = "<";  // the text is appended to what the string holds
    const auto written = names != nullptr ? append_lp_expression_text(out, e, keep, halved, *names)
                                          : append_lp_expression_text(out, e, keep, halved);
    if (!written) return "error: " + written.error().text;
    // Drops the "<" again. A writer that overwrote the string instead of appending would lose its
    // own first character here, "2 x" coming back as " x", and the comparison would fail.
    return out.substr(1);
}

/// An environment of Binary, Integer and Real variables, and its name table.
struct Names {
    EnvHandle env = Environment::create();
    LpNameTable table;
    // Variable i and table entry i get the same name, and the tests reach both through
    // varid_from_index(i). The table is looked up by slot, so both must be filled in the same
    // order.
    explicit Names(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const Vtype t = i % 3 == 0 ? Vtype::Binary : i % 3 == 1 ? Vtype::Integer : Vtype::Real;
            // Some names longer than a table entry holds in place.
            const std::string name = (i % 5 == 0 ? std::string(20, 'w') : std::string("v")) + std::to_string(i);
            // Stops before the push: a name in the table without its variable would shift the
            // entries after it by one slot.
            if (!add_variable(env, name, t, std::nullopt)) FAIL_TEXT("variable " + name);
            table.push(name);
        }
    }
};

// `n` must be at least 3, since slots 1 and 2 are named outright below, and no larger than the
// number of variables in `env`.
Expression random_expression(std::mt19937_64& rng, const EnvHandle& env, std::size_t n) {
    const double values[] = {1, -1, 2, -2, 0.5, -0.5, 0.25, 123.375, -1e-7, 1e21, 3.1, kInf, -kInf, kNaN, 0.0, -0.0};
    const auto pick = [&] { return values[rng() % std::size(values)]; };
    // Slots are drawn with repetition, so one variable may receive several linear terms, and a
    // quadratic term may be a square.
    const auto var = [&] { return varid_from_index(rng() % n); };
    Expression e = Expression::empty(env);
    for (std::size_t k = rng() % 6; k > 0; --k) e.add_linear(var(), pick());
    // About half of the expressions get no quadratic call at all; in the others the loop may still
    // add nothing, as its count runs from 0 to 4.
    if (rng() % 2 == 0) {
        for (std::size_t k = rng() % 5; k > 0; --k) e.add_quadratic(var(), var(), pick());
        if (rng() % 4 == 0) {  // a present part whose entries cancel to 0.0
            e.add_quadratic(varid_from_index(1), varid_from_index(2), 3.0);
            e.add_quadratic(varid_from_index(1), varid_from_index(2), -3.0);
        }
    }
    if (rng() % 3 == 0) e.set_offset(pick());
    // Half of the draws (3, 4 and 5) leave the expression as built; the others transform the
    // stored values afterwards, which reaches slots no term was added to.
    switch (rng() % 6) {
        case 0: e = Expression::neg(e); break;  // inactive slots hold -0.0
        case 1: e.scale_assign(kInf); break;    // inactive slots hold NaN
        case 2: e.scale_assign(-0.5); break;
        default: break;
    }
    return e;
}

}  // namespace

// Each of the 4000 expressions is compared under four flag combinations and both overloads, 32000
// comparisons in all. The seed is fixed, so a failing expression comes up again on the next run.
// With 12 variables the long names fall on slots 0, 5 and 10.
TEST_CASE("LP expression text: written directly it is the text of the tree chain") {
    const std::size_t n = 12;
    Names names(n);
    std::mt19937_64 rng(7);
    for (int i = 0; i < 4000; ++i) {
        const Expression e = random_expression(rng, names.env, n);
        for (const bool keep : {true, false}) {
            for (const bool halved : {true, false}) {
                const std::string expected = through_trees(e, keep, halved);
                CHECK_EQ(direct(e, keep, halved, nullptr), expected);
                CHECK_EQ(direct(e, keep, halved, &names.table), expected);
            }
        }
    }
}

// Terms are added out of slot order on purpose of the expected texts: the output has slot 0 before
// slot 1 and v2 before v3.
TEST_CASE("LP expression text: the shapes of the writer") {
    Names names(4);  // w...w0 (Binary), v1 (Integer), v2 (Real), v3 (Binary)
    std::string w0(20, 'w');
    w0 += '0';
    Expression e = Expression::empty(names.env);
    e.add_quadratic(varid_from_index(1), varid_from_index(1), 1.5);
    e.add_quadratic(varid_from_index(0), varid_from_index(2), -1.0);
    e.add_linear(varid_from_index(3), -1.0);
    e.add_linear(varid_from_index(2), 1.0);
    e.set_offset(-2.0);
    // (std::string operator+ with literals trips GCC 12's -Warray-bounds.)
    const auto with_w0 = [&](std::string_view before, std::string_view after) {
        std::string s(before);
        s += w0;
        s += after;
        return s;
    };
    // Halving doubles each quadratic coefficient and closes the bracket with "/ 2": 1.5 becomes 3
    // and -1 becomes -2. Linear terms and the offset are unchanged. A linear coefficient of 1 is
    // left out, while -1 is written as "- 1".
    CHECK_EQ(direct(e, false, true, &names.table), with_w0("[ -2 ", " * v2 + 3 v1 ^ 2 ] / 2 + v2 - 1 v3 - 2"));
    CHECK_EQ(direct(e, true, false, &names.table), with_w0("[ -1 ", " * v2 + 1.5 v1 ^ 2 ] + v2 - 1 v3 - 2"));
    Expression higher = Expression::empty(names.env);
    // Three different slots make a product of degree three, which the LP text cannot hold; the
    // call returns an error value.
    const VarId three[] = {varid_from_index(0), varid_from_index(1), varid_from_index(2)};
    higher.add_product_term(three, 1.0);
    CHECK_EQ(direct(higher, true, false, nullptr),
             "error: cannot create an LP file from a model with higher order terms");
}

TEST_CASE("LP name table: short names in place, long ones beside") {
    LpNameTable t;
    t.push("x");
    t.push(std::string(15, 'a'));
    t.push(std::string(300, 'b'));
    // An empty name still takes an entry, so the size below is 4 and slot 3 reads back as "".
    t.push("");
    CHECK_EQ(t.size(), 4u);
    CHECK_EQ(t[varid_from_index(0)], "x");
    CHECK_EQ(t[varid_from_index(1)], std::string(15, 'a'));
    CHECK_EQ(t[varid_from_index(2)], std::string(300, 'b'));
    CHECK_EQ(t[varid_from_index(3)], "");
    // Valid slots are 0 to 3; the index equal to the size must panic.
    CHECK_PANICS(t[varid_from_index(4)]);
}

TEST_CASE("LP writer: terms on slots beyond the environment come back as values") {
    // Expressions bound to an environment with fewer slots than their terms
    // name (as a decoded expression may be): the model stays unlocked-clean.
    for (const bool own_environment : {true, false}) {
        Model m = Model::create(std::nullopt, std::nullopt);
        if (!add_variable(m.environment, "x", Vtype::Real, std::nullopt)) FAIL_TEXT("x");
        const EnvHandle other = Environment::create();
        if (!add_variable(other, "y", Vtype::Real, std::nullopt)) FAIL_TEXT("y");
        // Both environments hold one variable, so slot 0 is valid in either and slot 7 in neither.
        const EnvHandle& env = own_environment ? m.environment : other;
        m.objective = Expression::from_term(env, varid_from_index(0), 2.0);
        // The objective takes its name from the environment it is bound to, hence "2 y" in the
        // second round, while the bounds list the model's own variable "x". This write must
        // succeed, so that the failure below comes from the added constraint alone.
        CHECK_EQ(*write_lp_text(m), own_environment ? std::string("\\ Model unnamed\n\\ Problem name: unnamed\n\n"
                                                                  "Minimize\n obj: 2 x\nBounds\n x >= 0\nEnd")
                                                    : std::string("\\ Model unnamed\n\\ Problem name: unnamed\n\n"
                                                                  "Minimize\n obj: 2 y\nBounds\n x >= 0\nEnd"));
        m.constraints.push("c0", Constraint::from_sides(Expression::from_term(env, varid_from_index(7), 1.0), 1.0,
                                                        Comparator::Le));
        const auto text = write_lp_text(m);
        // Ends the case when text was produced, because the error may be read only when there is
        // no value.
        REQUIRE_FALSE(text.has_value());
        CHECK_EQ(text.error().kind, TranslationErrc::internal_panic);
        CHECK_EQ(text.error().text, "variable slot: index out of bounds: the len is 1 but the index is 7");
        // Neither environment may be left poisoned by the failed write, whichever of them the bad
        // term was bound to.
        CHECK_FALSE(m.environment.poisoned());
        CHECK_FALSE(other.poisoned());
    }
}
