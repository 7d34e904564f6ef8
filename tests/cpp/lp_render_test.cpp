// Tests of the reverse direction: expressions split into LP trees, rendered
// as LP text and as representation text, one term at a time and as the
// representation of a whole model; and a sum of a million terms through the
// whole round on a small stack.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/constraint/constraint.hpp"
#include "core/environment/environment.hpp"
#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "lp_test_support.hpp"
#include "testing.hpp"
#include "translator/lp/lp_expr_parts.hpp"
#include "translator/lp/lp_render.hpp"
#include "translator/lp/lp_to_expression.hpp"
#include "translator/lp/model_repr.hpp"

namespace {

using orvane::EnvHandle;
using orvane::Environment;
using orvane::Expression;
using orvane::LpExprTree;
using orvane::VarId;
using orvane::Vtype;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Creates an environment with the variables in the given order. The tests below count on that
// order when they address the first name as `VarId{0}` and the second as `VarId{1}`.
EnvHandle env_of(Vtype type, std::initializer_list<const char*> names) {
    EnvHandle env = Environment::create();
    for (const char* name : names)
        if (!orvane::add_variable(env, name, type, std::nullopt)) throw std::runtime_error("variable creation failed");
    return env;
}

// Parses, folds and converts the text in one go, and throws when the conversion fails, so callers
// get a plain Expression. The first `*` opens the result and the second the value held in it.
Expression converted(const EnvHandle& env, std::string_view text) {
    auto e = orvane::lp_tree_to_expression(lp_test::folded(text), orvane::LpConversionContext{env, "the objective"});
    if (!e) throw std::runtime_error("conversion failed: " + e.error().text);
    return std::move(**e);
}

/// LP text of `e` as an objective (doubled coefficients, halved bracket) or a constraint side.
std::string lp_text(const Expression& e, bool objective) {
    // The same flag steers both steps and has to agree between them: an objective is split with
    // doubled quadratic coefficients and written with "/ 2", so 2 x ^ 2 becomes "[ 4 x ^ 2 ] / 2".
    // Mixing the two forms would change the quadratic part by a factor of two.
    auto parts = orvane::expression_to_lp_tree(e, !objective);
    if (!parts) return "error: " + parts.error().text;
    // Has to come before the text is made: it drops zero terms and factors of 1, so "0 x" renders
    // as an empty string.
    CHECK(parts->simplify());
    return orvane::lp_tree_to_text(*parts, objective);
}

// The representation keeps the coefficients as they are and can also show terms of higher order,
// which `lp_text` answers with an error.
std::string repr_text(const Expression& e) {
    auto parts = orvane::expression_to_repr_tree(e);
    if (!parts) return "error: " + parts.error().text;
    CHECK(parts->simplify());
    return orvane::repr_tree_to_text(*parts);
}

// One source text with its three renderings. An expected failure is written as "error: " and the
// message, just as the helpers return it.
struct Row {
    Vtype type;
    std::vector<const char*> vars;
    const char* text;
    const char* objective;
    const char* constraint;
    const char* repr;
};

}  // namespace

TEST_CASE("lp render: objectives, constraint sides and representations") {
    // LP text puts the quadratic bracket first, then the linear terms, then the constant; the
    // representation puts the linear terms before the quadratic ones. In the row "0.5 x ^ 2" the
    // objective doubles 0.5 to 1, which is then left out, while the constraint keeps 0.5. A
    // constant alone keeps its leading blank and sign in LP text only.
    const Row rows[] = {
        {Vtype::Real, {"x", "y"}, "2 x ^ 2 + x y + 3 x - 2 y + 5", "[ 4 x ^ 2 + 2 x * y ] / 2 + 3 x - 2 y + 5",
         "[ 2 x ^ 2 + x * y ] + 3 x - 2 y + 5", "3 x - 2 y + 2 x ^ 2 + x * y + 5"},
        {Vtype::Real, {"x", "y"}, "3 x y - x", "[ 6 x * y ] / 2 -1 x", "[ 3 x * y ] -1 x", "-1 x + 3 x * y"},
        {Vtype::Real, {"x"}, "5", " + 5", " + 5", "5"},
        {Vtype::Real, {"x"}, "- 5", " - 5", " - 5", "- 5"},
        {Vtype::Real, {"x"}, "0", "", "", ""},
        {Vtype::Real, {"x"}, "0 x", "", "", ""},
        {Vtype::Real, {"x"}, "0.5 x", "0.5 x", "0.5 x", "0.5 x"},
        {Vtype::Real, {"x"}, "- x", "-1 x", "-1 x", "-1 x"},
        {Vtype::Real, {"x"}, "0.5 x ^ 2", "[ x ^ 2 ] / 2", "[ 0.5 x ^ 2 ]", "0.5 x ^ 2"},
        {Vtype::Real, {"x", "y"}, "2 x - 3 y - 4", "2 x - 3 y - 4", "2 x - 3 y - 4", "2 x - 3 y - 4"},
        {Vtype::Real, {"x"}, "- x + 2", "-1 x + 2", "-1 x + 2", "-1 x + 2"},
        {Vtype::Real, {"x"}, "1e21 x + 1e-7", "1000000000000000000000 x + 0.0000001",
         "1000000000000000000000 x + 0.0000001", "1000000000000000000000 x + 0.0000001"},
        {Vtype::Real, {"x", "y"}, "x - 2 x y", "[ -4 x * y ] / 2 + x", "[ -2 x * y ] + x", "x -2 x * y"},
        {Vtype::Real, {"x", "y", "z"}, "x y - 2 x z + z y", "[ 2 x * y - 4 x * z + 2 y * z ] / 2",
         "[ x * y - 2 x * z + y * z ]", "x * y - 2 x * z + y * z"},
        // A quadratic part of zeros: no bracket in LP text.
        {Vtype::Real, {"x", "y"}, "x y - x y", "", "", "0"},
        {Vtype::Real, {"x", "y"}, "x y - x y - x", "-1 x", "-1 x", "-1 x + 0"},
        {Vtype::Real, {"x", "y"}, "x y - x y + 2", " + 2", " + 2", "0 + 2"},
        {Vtype::Real, {"y", "x"}, "x + y", "y + x", "y + x", "y + x"},  // names in index order
        {Vtype::Binary, {"x", "y"}, "2 x + 3 y + x y + 1", "[ 2 x * y ] / 2 + 2 x + 3 y + 1",
         "[ x * y ] + 2 x + 3 y + 1", "2 x + 3 y + x * y + 1"},
        {Vtype::Binary, {"a", "b", "c", "x", "y", "z"}, "x y z + 3 a b c",
         "error: cannot create an LP file from a model with higher order terms",
         "error: cannot create an LP file from a model with higher order terms", "x * y * z + 3 a * b * c"},
        {Vtype::Real, {"x", "y", "z"}, "2 x y z - x ^ 3", "error: cannot create an LP file from a model with higher order terms",
         "error: cannot create an LP file from a model with higher order terms", "2 x * y * z - 1 x * x * x"},
    };
    for (const Row& row : rows) {
        CAPTURE(row.text);
        // A new environment for each row, so that the same names can come back with another type
        // or in another order.
        EnvHandle env = Environment::create();
        for (const char* name : row.vars) REQUIRE(orvane::add_variable(env, name, row.type, std::nullopt).has_value());
        const Expression e = converted(env, row.text);
        CHECK_EQ(lp_text(e, true), row.objective);
        CHECK_EQ(lp_text(e, false), row.constraint);
        CHECK_EQ(repr_text(e), row.repr);
    }
    // Numbers that are not finite, which the reader refuses: -inf·x (the
    // constant -inf times x, so inf·0.0 makes the offset NaN) plus y.
    const EnvHandle env = env_of(Vtype::Real, {"x", "y"});
    Expression e = Expression::scale(Expression::from_term(env, VarId{0}, 1.0), -kInf);
    REQUIRE(e.add_assign(Expression::from_term(env, VarId{1}, 1.0)).has_value());
    // There is no quadratic part, so the objective and the constraint side give the same text.
    CHECK_EQ(lp_text(e, true), "-inf x + y + NaN");
    CHECK_EQ(lp_text(e, false), "-inf x + y + NaN");
    CHECK_EQ(repr_text(e), "-inf x + y + NaN");
}

TEST_CASE("lp render: inactive slots show their values; zeros of either sign fold away") {
    const EnvHandle env = env_of(Vtype::Real, {"x0", "x1", "x2", "x3", "x4", "x5"});
    Expression e = Expression::from_term(env, VarId{2}, 1.0);
    REQUIRE(e.add_assign(Expression::empty(env)).has_value());
    e.scale_assign(kInf);  // (x2 + 0) * inf: the inactive slots 0 and 1 hold NaN, the offset is NaN
    // Only the slots below x2 show up, and x3 to x5 do not: the stored coefficients end at the
    // highest index in use.
    CHECK_EQ(repr_text(e), "NaN x0 + NaN x1 + inf x2 + NaN");
    CHECK_EQ(lp_text(e, true), "NaN x0 + NaN x1 + inf x2 + NaN");

    CHECK_EQ(repr_text(Expression::neg(Expression::from_term(env, VarId{5}, 1.0))), "-1 x5");  // slots 0-4 hold -0.0
    // The term is built with the coefficient NaN and its offset stays 0. Scaling by NaN, as in the
    // next check, also turns the offset into NaN, because 0 * NaN is NaN.
    CHECK_EQ(repr_text(Expression::from_term(env, VarId{0}, kNaN)), "NaN x0");
    CHECK_EQ(repr_text(Expression::scale(Expression::from_term(env, VarId{0}, 1.0), kNaN)), "NaN x0 + NaN");
    CHECK_EQ(repr_text(Expression::empty(env)), "");
    CHECK_EQ(lp_text(Expression::empty(env), true), "");
}

TEST_CASE("lp render: one term by node") {
    using T = LpExprTree;
    // Formatting begins at the root, so it has to be set first. The tree is taken by value, and
    // the node id stays usable after the move.
    const auto one = [](T t, orvane::LpNodeId root) {
        t.set_root(root);
        return orvane::format_lp_term(t);
    };
    const auto number = [&](double v) {
        T t;
        // The node is made in a statement of its own, before the tree is moved from; in a single
        // call the order of the two arguments would not be fixed.
        const auto n = t.number(v);
        return one(std::move(t), n);
    };
    // A negative number standing alone has a blank after its sign, but as a coefficient in front
    // of a variable, as in "-3 x" below, it has none.
    CHECK_EQ(number(-3), "- 3");
    CHECK_EQ(number(0.0), "0");
    CHECK_EQ(number(-0.0), "- 0");
    CHECK_EQ(number(-kInf), "- inf");
    CHECK_EQ(number(kNaN), "NaN");
    CHECK_EQ(number(2.5), "2.5");

    // `build` adds nodes to an empty tree and returns the root. C++ leaves the order in which
    // sibling arguments are built open, so the expected texts must not depend on node ids.
    const auto text_of = [&](auto build) {
        T t;
        const auto root = build(t);
        return one(std::move(t), root);
    };
    CHECK_EQ(text_of([](T& t) { return t.mul(t.variable("x"), t.number(-3)); }), "-3 x");
    // The same factors as in the next check, nested the other way. The "*" after the 2 is left out
    // only where the inner product has a plain variable as its left operand.
    CHECK_EQ(text_of([](T& t) { return t.mul(t.number(2), t.mul(t.mul(t.variable("x"), t.variable("y")), t.variable("z"))); }),
             "2 * x * y * z");
    CHECK_EQ(text_of([](T& t) { return t.mul(t.number(2), t.mul(t.variable("x"), t.mul(t.variable("y"), t.variable("z")))); }),
             "2 x * y * z");
    CHECK_EQ(text_of([](T& t) { return t.mul(t.number(-2), t.add(t.variable("x"), t.variable("y"))); }), "-2 * x + y");
    CHECK_EQ(text_of([](T& t) { return t.mul(t.number(3), t.pow(t.variable("x"), t.number(-1))); }), "3 x ^ - 1");
    CHECK_EQ(text_of([](T& t) { return t.pow(t.variable("x"), t.number(-1)); }), "x ^ - 1");
    // The number moves to the front of a single variable, as in "-3 x" above, but not to the front
    // of a product.
    CHECK_EQ(text_of([](T& t) { return t.mul(t.mul(t.variable("x"), t.variable("y")), t.number(2)); }), "x * y * 2");
    // In a sum the number goes behind the other operand, whichever side it was on.
    CHECK_EQ(text_of([](T& t) { return t.add(t.number(3), t.variable("x")); }), "x + 3");
    // Adding a negative number turns the "+" into "-". Subtracting one does not merge the signs,
    // as "x - - 3" below shows.
    CHECK_EQ(text_of([](T& t) { return t.add(t.variable("x"), t.number(-3)); }), "x - 3");
    CHECK_EQ(text_of([](T& t) { return t.add(t.number(-3), t.variable("x")); }), "x - 3");
    CHECK_EQ(text_of([](T& t) { return t.add(t.variable("x"), t.mul(t.number(-3), t.variable("y"))); }), "x - 3 y");
    CHECK_EQ(text_of([](T& t) { return t.sub(t.variable("x"), t.number(-3)); }), "x - - 3");
    // The right side begins with a minus, which becomes the operator between the two. Its own
    // blank is kept, which accounts for the two spaces in the expected text.
    CHECK_EQ(text_of([](T& t) { return t.add(t.variable("x"), t.sub(t.number(-2), t.variable("y"))); }), "x -  2 - y");
    // Each sum orders only its own two operands: 1 + x becomes "x + 1", and the term in y still
    // follows it, so the constant does not move to the very end.
    CHECK_EQ(text_of([](T& t) {
                 return t.add(t.add(t.number(1), t.variable("x")), t.mul(t.number(-1), t.variable("y")));
             }),
             "x + 1 - 1 y");
    // Right-nested sums whose right sides start with "-" at every level.
    CHECK_EQ(orvane::format_lp_term(lp_test::folded("1 + (- 2 x + (- 3 y + (- 4 z)))")), "-2 x - 3 y - 4 z + 1");
}

TEST_CASE("lp render: the representation of a model") {
    const EnvHandle env = env_of(Vtype::Binary, {"x", "y"});
    orvane::Model m = orvane::Model::with_environment("example", orvane::Sense::Max, env);
    m.objective = converted(env, "2 x + 3 y + x y + 1");
    auto c1 = orvane::Constraint::create(converted(env, "x + y"), 1.0, orvane::Comparator::Le, std::nullopt);
    // The name "cap" does not appear in the expected text, which shows a constraint only by its
    // expression, comparator and right side, in the order of adding.
    auto c2 = orvane::Constraint::create(converted(env, "x - y"), 0.0, orvane::Comparator::Ge, "cap");
    REQUIRE(c1.has_value());
    REQUIRE(c2.has_value());
    REQUIRE(m.constraints.add(*c1).has_value());
    REQUIRE(m.constraints.add(*c2).has_value());
    CHECK_EQ(orvane::model_repr_text(m),
             "Model(name=example, sense=Maximize, objective=2 x + 3 y + x * y + 1, constraints=[x + y <= 1, x - y >= 0])");

    // Without a name or sense the text falls back to "unnamed" and "Minimize", and an empty
    // objective leaves nothing after the equals sign.
    CHECK_EQ(orvane::model_repr_text(orvane::Model::create(std::nullopt, std::nullopt)),
             "Model(name=unnamed, sense=Minimize, objective=, constraints=[])");
}

TEST_CASE("lp render: a million terms through parse, convert and render on a small stack") {
    constexpr int n = 1'000'000;
    // Written as the renderer writes it: "2 x0 - 1 x1 + x2 + 3 x3 - 2 x4 + 2 x5 ...".
    constexpr int coefficients[] = {2, -1, 1, 3, -2};
    std::string text;
    // The first coefficient must be positive, because a sign is written only from the second term
    // on. A coefficient of 1 is left out, but -1 is written as " - 1 x1", so the digit 1 stays
    // after a minus.
    for (int i = 0; i < n; ++i) {
        const int c = coefficients[i % 5];
        if (i > 0) text += c < 0 ? " - " : " + ";
        if (c != 1) {
            text += std::to_string(std::abs(c));
            text += ' ';
        }
        text += 'x';
        text += std::to_string(i);
    }
    std::string lp;
    std::string repr;
    std::string model;
    std::string right_nested;
    // All building, rendering and freeing happens on the small stack. Only the finished strings
    // leave it, to be compared afterwards.
    lp_test::on_small_stack(256 * 1024, [&] {
        const EnvHandle env = Environment::create();
        const Expression e = converted(env, text);
        lp = lp_text(e, false);
        repr = repr_text(e);
        orvane::Model m = orvane::Model::with_environment(std::nullopt, std::nullopt, env);
        m.objective = e;
        // A failed rendering gives "error", which cannot match the expected model text below.
        model = orvane::model_repr_text(m).value_or("error");

        // Builds "x0 + (x1 + (x2 + ...": 99,999 opened groups, closed by as many ")" below. The
        // sum above leans to the left, this one to the right, so both directions of depth are
        // covered. The text is only parsed, folded and formatted, so names that repeat after x9 do
        // no harm.
        std::string nested = "x0";
        for (int i = 1; i < 100'000; ++i) {
            nested += " + (x";
            nested += std::to_string(i % 10);
        }
        nested.append(99'999, ')');
        right_nested = orvane::format_lp_term(lp_test::folded(nested));
    });
    CHECK_EQ(lp.size(), text.size());
    // With linear terms in index order and no constant, the constraint side and the representation
    // must both give back the input exactly.
    CHECK(lp == text);
    CHECK(repr == text);
    CHECK(model == "Model(name=unnamed, sense=Minimize, objective=" + text + ", constraints=[])");
    // The same chain without brackets: a sum nested on the right is written flat.
    std::string expected = "x0";
    for (int i = 1; i < 100'000; ++i) {
        expected += " + x";
        expected += std::to_string(i % 10);
    }
    CHECK(right_nested == expected);
}
