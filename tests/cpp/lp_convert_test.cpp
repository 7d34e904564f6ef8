// Tests of the conversion of LP expression trees into expressions: name
// resolution and creation, powers, error texts, the environment left alone by
// a failed conversion, and a randomized comparison, bit for bit, with the
// node-by-node definition (Expression::add, sub, mul, mul_variable) written
// plainly below.
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/expression.hpp"
#include "expression_support.hpp"
#include "lp_test_support.hpp"
#include "testing.hpp"
#include "translator/lp/lp_to_expression.hpp"

namespace {

using expression_support::dump;
using lp_test::folded;
using orvane::EnvHandle;
using orvane::Environment;
using orvane::Expression;
using orvane::LpExprTree;
using orvane::LpNodeId;
using orvane::LpNodeKind;
using orvane::VarId;
using orvane::Vtype;

// Ids follow the order of the list, starting at 0. The tests rely on this when they write VarId{0}
// for the first name.
EnvHandle env_with(std::initializer_list<std::pair<const char*, Vtype>> vars) {
    EnvHandle env = Environment::create();
    for (const auto& [name, type] : vars)
        if (!orvane::add_variable(env, name, type, std::nullopt)) throw std::runtime_error("variable creation failed");
    return env;
}

// The text is parsed and folded first, so an error returned here comes from the conversion itself.
// On success, names new to `env` have been added to it.
std::expected<orvane::ExpressionBox, orvane::TranslationErr> convert(const EnvHandle& env, const std::string& text) {
    return orvane::lp_tree_to_expression(folded(text), orvane::LpConversionContext{env, "c"});
}

// For texts that must convert: a refusal throws with its error text, which ends the test case. The
// expression is moved out of its box.
Expression converted(const EnvHandle& env, const std::string& text) {
    auto e = convert(env, text);
    if (!e) throw std::runtime_error("conversion failed: " + e.error().text);
    return std::move(**e);
}

std::vector<std::string> names(const EnvHandle& env) { return orvane::variable_names(env); }

Expression must(orvane::ExprResult<Expression> r) {
    if (!r) throw std::runtime_error("unexpected environment error");
    return std::move(*r);
}

/// The conversion as defined node by node, with the expression algebra.
Expression reference(const LpExprTree& t, LpNodeId n, const EnvHandle& env) {
    switch (t.kind(n)) {
        case LpNodeKind::Number: {
            Expression e = Expression::empty(env);
            // Adding 0.0 turns a negative zero into a positive one and changes no other number.
            // Without it, a comparison down to the bits could differ in the sign of a zero offset.
            e.set_offset(0.0 + t.value(n));
            return e;
        }
        // Names are only looked up, never created, so they must already be in `env`. This also
        // makes it harmless that C++ leaves open which operand of the calls below is evaluated
        // first.
        case LpNodeKind::Variable: return Expression::from_term(env, orvane::lookup_id(env, t.name(n)), 1.0);
        case LpNodeKind::Add: return must(Expression::add(reference(t, t.left(n), env), reference(t, t.right(n), env)));
        case LpNodeKind::Sub: return must(Expression::sub(reference(t, t.left(n), env), reference(t, t.right(n), env)));
        case LpNodeKind::Mul: return must(Expression::mul(reference(t, t.left(n), env), reference(t, t.right(n), env)));
        case LpNodeKind::Pow: {
            const orvane::VarRef x{env, orvane::lookup_id(env, t.name(t.left(n)))};
            const double power = t.value(t.right(n));
            Expression e = Expression::from_term(env, x.id, 1.0);
            // `e` already stands for the first power and `k` for the power reached. For x ^ 4 the
            // loop multiplies at k = 1, 2 and 3, then ends at 4. An exponent of 1 skips it.
            // Multiplying one variable at a time lets each step apply the rule of the variable's
            // type, such as b * b = b for Binary.
            if (power > 1) {
                double k = 1;
                do {
                    e = must(Expression::mul_variable(e, x));
                    k += 1;
                } while (power > k);
            }
            return e;
        }
    }
    throw std::logic_error("unknown node kind");
}

/// Whether a value of `e` (active or not), a quadratic or higher-order coefficient or its offset is not finite.
bool holds_non_finite(const Expression& e) {
    bool found = !std::isfinite(e.offset());
    e.for_each_linear_slot([&](VarId, double v, bool) { found = found || !std::isfinite(v); });
    e.for_each_quadratic([&](VarId, VarId, double c) { found = found || !std::isfinite(c); });
    e.for_each_higher_order([&](std::span<const VarId>, double c) { found = found || !std::isfinite(c); });
    return found;
}

/// Random LP texts over variables of every type, with coefficients that
/// include 0, 1, inf, NaN and a subnormal.
class TextMaker {
public:
    explicit TextMaker(std::uint64_t seed) : rng_(seed) {}

    std::string sum(int depth) {
        std::string s = term(depth);
        const int n = pick(4);
        for (int k = 0; k < n; ++k) s += (pick(3) == 0 ? " - " : " + ") + term(depth);
        return s;
    }

private:
    // Every random choice goes through here, so one added or removed draw changes all later texts.
    // The seed alone does not fix the texts everywhere: the standard leaves the distribution's
    // algorithm open, and also the order in which the operands of + draw.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    std::string var() {
        // "n0" and "n1" are missing from the environment of the random test, so texts that use
        // them also exercise the creation of new variables.
        static const char* const vars[] = {"b0", "b1", "s0", "s1", "i0", "i1", "r0", "r1", "n0", "n1"};
        return vars[pick(10)];
    }
    std::string coef() {
        // 1e400 is beyond the range of a double and reads as infinity; the difference of two such
        // numbers is NaN. The parentheses keep that difference a single factor when a variable
        // follows it.
        static const char* const coefs[] = {"2", "0.5", "3", "1", "0", "1e400", "(1e400 - 1e400)", "1e-320", "7.25",
                                            "1e-05"};
        return coefs[pick(10)];
    }
    /// A product of 3 to 12 single terms, some in parentheses, numbers among them.
    std::string product() {
        std::string p = factor();
        for (int k = 2 + pick(10); k > 0; --k) p += (pick(4) == 0 ? " * " : " ") + factor();
        return p;
    }
    std::string factor() {
        // Draws 4 and 5 both reach the default, so a bare variable comes up in a third of the
        // cases.
        switch (pick(6)) {
            case 0: return coef();
            case 1: return var() + " ^ " + std::to_string(2 + pick(5));
            case 2: return "( " + coef() + " " + var() + " " + var() + " )";
            // The parentheses tie the minus to this factor; without them it could read as a
            // subtraction from the product so far.
            case 3: return "(- " + var() + ")";
            default: return var();
        }
    }
    std::string term(int depth) {
        // At depth 0 the draw stops at 12, which leaves out the three cases that call `sum` again.
        // Those pass depth - 1, so the nesting ends; a negative depth would also count as 0.
        switch (pick(depth > 0 ? 16 : 13)) {
            case 0: return coef() + " " + var();
            case 1: return var();
            case 2: return coef() + " " + var() + " * " + var();
            case 3: return var() + " " + var();
            case 4: return coef() + " " + var() + " ^ " + std::to_string(2 + pick(4));
            case 5: return var() + " ^ " + std::to_string(2 + pick(4));
            case 6: return coef();
            case 7: return "- " + coef() + " " + var();
            case 8: return var() + " " + coef();
            case 9: return coef() + " " + var() + " " + var() + " " + var();
            case 10: return "- " + var() + " ^ 1";
            case 11:
            case 12: return product();
            case 13: return "( " + sum(depth - 1) + " )";
            case 14: {
                if (in_group_) return "( " + sum(depth - 1) + " )";  // groups do not nest
                // The flag stays set while the inner sum is made, so a bracket drawn at any level
                // inside turns into parentheses. It must be cleared afterwards, or later terms
                // would get no more groups.
                in_group_ = true;
                std::string group = "[ " + sum(depth - 1) + (pick(2) == 0 ? " ] / 2" : " ]");
                in_group_ = false;
                return group;
            }
            // A product of two sums has to be multiplied out, which yields mixed terms and raises
            // the degree.
            default: return coef() + " ( " + sum(depth - 1) + " ) ( " + sum(depth - 1) + " )";
        }
    }

    std::mt19937_64 rng_;
    bool in_group_ = false;
};

}  // namespace

TEST_CASE("lp convert: terms, sums and powers by variable type") {
    const EnvHandle env = env_with({{"b", Vtype::Binary}, {"s", Vtype::Spin}, {"n", Vtype::Integer}, {"x", Vtype::Real}});
    const VarId b{0}, s{1}, n{2}, x{3};

    const Expression square = converted(env, "x ^ 2");
    CHECK_EQ(square.quadratic_coefficient(x, x), 1.0);
    // The variable has a linear entry of 0 although it occurs only in the square.
    CHECK_EQ(square.get_linear(x).value(), 0.0);
    CHECK_FALSE(square.has_higher_order());

    const Expression cube = converted(env, "2 n ^ 3");
    CHECK_EQ(cube.higher_order_count(), std::size_t{1});
    // A higher-order key repeats an id once per power, so n ^ 3 is looked up as three times n.
    const VarId key[] = {n, n, n};
    CHECK_EQ(cube.higher_order_coefficient(key).value(), 2.0);

    // Binary values satisfy b * b = b, so every positive power is b again. Spin values satisfy s *
    // s = 1, so even powers become the constant 1 and odd ones s.
    CHECK_EQ(converted(env, "b ^ 7").get_linear(b).value(), 1.0);
    CHECK_FALSE(converted(env, "b ^ 7").has_quadratic());
    CHECK_EQ(converted(env, "s ^ 4").offset(), 1.0);
    CHECK_EQ(converted(env, "s ^ 5").get_linear(s).value(), 1.0);
    // 1000 is the largest exponent accepted; the error table below has 1001 refused.
    CHECK_EQ(converted(env, "x ^ 1000").degree(), std::size_t{1000});

    // The halved group is subtracted as a whole: 4 / 2 = 2, so x ^ 2 ends up with -2.
    const Expression sum = converted(env, "3 x - 2 b + x b + 5 - [ 4 x ^ 2 ] / 2");
    CHECK_EQ(sum.get_linear(x).value(), 3.0);
    CHECK_EQ(sum.get_linear(b).value(), -2.0);
    CHECK_EQ(sum.quadratic_coefficient(b, x), 1.0);
    CHECK_EQ(sum.quadratic_coefficient(x, x), -2.0);
    CHECK_EQ(sum.offset(), 5.0);
    CHECK_EQ(orvane::varcount(env), 4u);
}

TEST_CASE("lp convert: error texts, the first in text order") {
    struct Row {
        const char* text;
        const char* error;
        orvane::TranslationErrc kind;
    };
    using K = orvane::TranslationErrc;
    // Three rows fix the order of the checks. With a bad name and a bad power in one sum, the one
    // further left is reported, whichever it is. Within a single power, the exponent is judged
    // before the name on its left. The bytes \xc3\xa9 are the UTF-8 form of an accented letter,
    // which does not count as alphabetic here.
    const Row rows[] = {
        {"(x + 1) ^ 2", "Pow is only supported for Variable ^ Number", K::pow_operands},
        {"x ^ y", "Pow is only supported for Variable ^ Number", K::pow_operands},
        {"2 ^ x", "Pow is only supported for Variable ^ Number", K::pow_operands},
        {"(- x) ^ 2", "Pow is only supported for Variable ^ Number", K::pow_operands},
        {"x ^ 2.5", "Pow exponent must be a whole number from 0 to 1000, received: 2.5", K::pow_exponent},
        {"x ^ -1", "Pow exponent must be a whole number from 0 to 1000, received: -1", K::pow_exponent},
        {"x ^ 1001", "Pow exponent must be a whole number from 0 to 1000, received: 1001", K::pow_exponent},
        {"x ^ 1e400", "Pow exponent must be a whole number from 0 to 1000, received: inf", K::pow_exponent},
        {"x ^ (1e400 - 1e400)", "Pow exponent must be a whole number from 0 to 1000, received: NaN", K::pow_exponent},
        {"\xc3\xa9", "variable creation failed: Variable names must start with an alphabetic character.",
         K::variable_creation},
        {"a\xc3\xa9",
         "variable creation failed: Variable names must only contain alphanumeric characters or '_' or ','.",
         K::variable_creation},
        {"a + \xc3\xa9 + (x + 1) ^ 2",
         "variable creation failed: Variable names must start with an alphabetic character.", K::variable_creation},
        {"a + (x + 1) ^ 2 + \xc3\xa9", "Pow is only supported for Variable ^ Number", K::pow_operands},
        {"\xc3\xa9 ^ 2.5", "Pow exponent must be a whole number from 0 to 1000, received: 2.5", K::pow_exponent},
    };
    for (const Row& row : rows) {
        CAPTURE(row.text);
        // A fresh environment for each row lets the count at the end show that even valid names
        // ahead of the error, such as "a", were not left behind.
        const EnvHandle env = Environment::create();
        const auto e = convert(env, row.text);
        REQUIRE_FALSE(e.has_value());
        CHECK_EQ(e.error().text, row.error);
        CHECK(e.error().kind == row.kind);
        CHECK_EQ(orvane::varcount(env), 0u);  // nothing was created
    }
}

TEST_CASE("lp convert: names resolve to live, then new Real variables in text order") {
    const EnvHandle env = env_with({{"x", Vtype::Binary}, {"y", Vtype::Integer}});
    // "y" is found as id 1, while "z", "b" and "gone" become ids 2, 3 and 4 as they first appear.
    // The second "z" reuses id 2, which gives 2 + 1 = 3.
    const auto e = convert(env, "y + 2 z + b + 0 gone + z");
    REQUIRE(e.has_value());
    CHECK_FALSE((*e)->is_active(VarId{0}));
    CHECK_EQ((*e)->get_linear(VarId{1}).value(), 1.0);  // the live "y"
    CHECK_EQ(names(env), (std::vector<std::string>{"x", "y", "z", "b", "gone"}));  // folded away, yet a variable
    CHECK_EQ((*e)->get_linear(VarId{2}).value(), 3.0);
    const auto guard = env.read();
    // A variable created by the conversion is Real with a lower bound of 0 and no upper bound.
    CHECK(guard->slot(2).vtype == Vtype::Real);
    CHECK_EQ(guard->slot(2).bounds.lower.unwrap(), 0.0);
    CHECK_FALSE(guard->slot(2).bounds.upper.is_some());
}

TEST_CASE("lp convert: random texts agree bit for bit with the node-by-node definition") {
    TextMaker maker(20240611);
    int refused = 0;
    for (int round = 0; round < 600; ++round) {
        const std::string text = maker.sum(2);
        CAPTURE(text);
        const EnvHandle env = env_with({{"b0", Vtype::Binary}, {"b1", Vtype::Binary}, {"s0", Vtype::Spin},
                                        {"s1", Vtype::Spin}, {"i0", Vtype::Integer}, {"i1", Vtype::Integer},
                                        {"r0", Vtype::Real}, {"r1", Vtype::Real}});
        // Both sides start from the same folded tree, so this test compares the conversion alone
        // and would not notice a mistake in parsing or folding.
        const LpExprTree tree = folded(text);
        // The conversion has to run before the reference, because it creates "n0" and "n1", which
        // the reference can only look up.
        const auto converted = orvane::lp_tree_to_expression(tree, orvane::LpConversionContext{env, "c"});
        const Expression expected = reference(tree, tree.root(), env);
        // A number that is not finite refuses the text.
        if (holds_non_finite(expected)) {
            REQUIRE_FALSE(converted.has_value());
            CHECK(converted.error().kind == orvane::TranslationErrc::non_finite_number);
            ++refused;
        } else {
            REQUIRE(converted.has_value());
            CHECK_EQ(dump(**converted), dump(expected));
        }
    }
    // Of the 600 rounds, more than 100 must be refused and more than 100 must convert. Otherwise a
    // change to the generator could leave one branch almost untested without any failure.
    CHECK(refused > 100);
    CHECK(refused < 500);
}

TEST_CASE("lp convert: deep nesting converts on a small stack") {
    // Each level adds one "x - (" around the rest. A stack of 256 KiB leaves under 3 bytes per
    // level, so a step that recursed once per level would overflow it.
    constexpr int depth = 100'000;
    std::string nested;
    for (int i = 0; i < depth; ++i) {
        nested += 'x';
        nested += std::to_string(i % 3);
        nested += " - (";
    }
    nested += '1';
    nested.append(depth, ')');
    // The result is carried out as text and compared outside the small stack. It stays empty when
    // the conversion fails, so the comparison then fails too.
    std::string offset;
    lp_test::on_small_stack(256 * 1024, [&] {
        const EnvHandle env = Environment::create();
        const auto e = convert(env, nested);
        if (e)
            offset = orvane::text::plain_float((*e)->offset()) + " " +
                     orvane::text::plain_float((*e)->get_linear(VarId{0}).value());
    });
    double x0 = 0;
    // The variable at level i sits behind i minus signs, so its sign is plus for even i. "x0"
    // occurs at every third level: 33334 times with alternating signs, which cancel to 0. The
    // innermost 1 is behind 100000 minus signs and stays positive.
    for (int i = 0; i < depth; i += 3) x0 += i % 2 == 0 ? 1 : -1;
    CHECK_EQ(offset, "1 " + orvane::text::plain_float(x0));
}

TEST_CASE("lp convert: random character soup reads or fails with an error value, never a panic") {
    static const char* const pieces[] = {"x", "y", "é", "1", "2", ".", "e", "E", "+", "-", "*", "^", "(", ")", "[",
                                         "]", "/", " ", " ", "\t", "_", ",", "\xff", "0", "9", "1e400"};
    // Engine and remainder are both fixed by the standard, so this seed gives the same pieces
    // everywhere.
    std::mt19937_64 rng(99);
    int converted_count = 0;
    for (int round = 0; round < 20'000; ++round) {
        std::string text;
        const int length = static_cast<int>(rng() % 24);
        for (int k = 0; k < length; ++k) text += pieces[rng() % std::size(pieces)];
        CAPTURE(text);
        const EnvHandle env = Environment::create();
        try {
            auto tree = orvane::parse_lp_expression(text);
            // A text that does not parse is a valid outcome, as is a refused conversion below.
            // Only a panic, or a parsed tree that cannot be folded, fails the test.
            if (!tree) continue;
            CHECK(orvane::fold_lp_tree(*tree));
            if (orvane::lp_tree_to_expression(*tree, orvane::LpConversionContext{env, "c"})) ++converted_count;
        } catch (const orvane::Panic& p) {
            FAIL_TEXT("panic: " + p.text());
        }
    }
    // Shows that the soup does not merely bounce off the parser: over 100 of the 20000 texts must
    // get through all three stages.
    CHECK(converted_count > 100);
}
