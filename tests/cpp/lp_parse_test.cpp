// Tests of the LP expression language: tokens, tree shapes, bracket groups,
// error texts, folding, and inputs deep enough to break a recursive parser.
#include <cmath>
#include <string>
#include <vector>

#include "lp_test_support.hpp"
#include "testing.hpp"
#include "translator/lp/lp_fold.hpp"
#include "translator/lp/lp_parser.hpp"
#include "translator/lp/lp_token.hpp"

namespace {

using lp_test::folded;
using lp_test::parsed;
using lp_test::shape;
using orvane::LpTokenKind;

// The expected shape names the node for each operation and wraps its operands, so a row fixes the
// grouping and not just the order of the operands: "a - b - c" must give Sub(Sub(a, b), c), not
// Sub(a, Sub(b, c)).
struct ShapeRow {
    const char* text;
    const char* shape;
};

// Parses each row and compares the printed tree, folding it first when `fold` is set, so one
// helper serves the parser tables and the folding table. A row that does not parse is reported
// with the parser's own text and then skipped, because it has no tree to dereference.
void check_shapes(std::initializer_list<ShapeRow> rows, bool fold) {
    for (const ShapeRow& row : rows) {
        CAPTURE(row.text);
        auto tree = orvane::parse_lp_expression(row.text);
        if (!tree) {
            FAIL_TEXT("parse failed: " + tree.error().text);
            continue;
        }
        // Folds the tree in place, so the shape taken below is that of the folded tree. This is
        // why `tree` is not const.
        if (fold) CHECK(orvane::fold_lp_tree(*tree));
        CHECK_EQ(shape(*tree), row.shape);
    }
}

}  // namespace

TEST_CASE("lp tokens: kinds, values and names in text order") {
    // Square brackets without a divisor give the same LParen and RParen kinds as round ones. The
    // text mixes tokens that touch, as in "x_1*(y)", with tokens set apart by spaces.
    const std::string text = "2.5 x_1*(y) ^ - + [ z ]";
    const auto tokens = orvane::tokenize_lp_expression(text);
    REQUIRE(tokens.has_value());
    const std::vector<LpTokenKind> kinds = {
        LpTokenKind::Number, LpTokenKind::Variable, LpTokenKind::Star,  LpTokenKind::LParen,
        LpTokenKind::Variable, LpTokenKind::RParen, LpTokenKind::Caret, LpTokenKind::Minus,
        LpTokenKind::Plus,   LpTokenKind::LParen,   LpTokenKind::Variable, LpTokenKind::RParen,
    };
    // The sizes must agree before anything else is read: the loop and the fixed indexes 0, 1 and
    // 10 below rely on all twelve tokens being there.
    REQUIRE_EQ(tokens->size(), kinds.size());
    for (std::size_t k = 0; k < kinds.size(); ++k) CHECK(tokens->at(k).kind() == kinds[k]);
    CHECK_EQ((*tokens)[0].value(), 2.5);
    // The name is looked up with the source text as argument, so a caller has to keep that text
    // for as long as it wants names from the tokens.
    CHECK_EQ((*tokens)[1].name(text), "x_1");
    CHECK_EQ((*tokens)[10].name(text), "z");
    // The accessors depend on the kind: asking a Number for its name or a Variable for its value
    // panics instead of returning a default.
    CHECK_PANICS((*tokens)[0].name(text));
    CHECK_PANICS((*tokens)[1].value());
}

TEST_CASE("lp tokens: a halved group is a parenthesised product with 0.5") {
    const auto tokens = orvane::tokenize_lp_expression("[ x ] / 2");
    REQUIRE(tokens.has_value());
    // The group becomes "((x) * 0.5)", seven tokens. The outer pair makes the halved group a
    // single factor, so a factor before it, as in "[ x ] [ y ] / 2", is multiplied by the half of
    // y alone.
    const std::vector<LpTokenKind> kinds = {LpTokenKind::LParen, LpTokenKind::LParen, LpTokenKind::Variable,
                                            LpTokenKind::RParen, LpTokenKind::Star,   LpTokenKind::Number,
                                            LpTokenKind::RParen};
    REQUIRE_EQ(tokens->size(), kinds.size());
    for (std::size_t k = 0; k < kinds.size(); ++k) CHECK(tokens->at(k).kind() == kinds[k]);
    CHECK_EQ((*tokens)[5].value(), 0.5);
}

// Sums, products and powers all group to the left, so "2 ^ 2 ^ 3" would mean 4 ^ 3 = 64 and not 2
// ^ 8 = 256. A sign binds tighter than "^": "- x ^ 2" is (-x) ^ 2, which is 9 for x = 3. Factors
// side by side multiply with the same rank as "*", and "x ^ 2 y" ends the exponent before y.
TEST_CASE("lp parse: shapes of sums, products, powers and unary signs") {
    check_shapes(
        {
            {"3 x + 2 y", "Add(Mul(3, x), Mul(2, y))"},
            {"2 x y", "Mul(Mul(2, x), y)"},
            {"x - y + z", "Add(Sub(x, y), z)"},
            {"a - b - c", "Sub(Sub(a, b), c)"},
            {"- 2 x", "Mul(Mul(-1, 2), x)"},
            {"+ x", "x"},
            {"+ + - x", "Mul(-1, x)"},
            {"3 - - x", "Sub(3, Mul(-1, x))"},
            {"x ^ 2 ^ 3", "Pow(Pow(x, 2), 3)"},
            {"- x ^ 2", "Pow(Mul(-1, x), 2)"},
            {"x ^ -2", "Pow(x, Mul(-1, 2))"},
            {"x ^ 2 y", "Mul(Pow(x, 2), y)"},
            {"a * b * c", "Mul(Mul(a, b), c)"},
            {"2 (x + y)", "Mul(2, Add(x, y))"},
            {"(x)(y)", "Mul(x, y)"},
            {"x 2", "Mul(x, 2)"},
            {"2 3", "Mul(2, 3)"},
            {"x1", "x1"},
            {"1x", "Mul(1, x)"},
            {"x .5", "Mul(x, 0.5)"},
            {"x (1)", "Mul(x, 1)"},
            {"x+y", "Add(x, y)"},
        },
        false);
}

// An "e" belongs to the number only when digits, with or without a sign, follow it; otherwise it
// begins a name, so "1e+x" is 1 times e, plus x. The exponent itself takes no point, so "1e5.5"
// splits into 100000 and .5. Values out of range become inf or 0 and are not errors.
TEST_CASE("lp parse: numbers take an exponent; a name starts where none follows") {
    check_shapes(
        {
            {"1e5", "100000"},
            {"1e-05 x", "Mul(0.00001, x)"},
            {"2E+3", "2000"},
            {"1.0e16", "10000000000000000"},
            {"2E-3", "0.002"},
            {"1e+05", "100000"},
            {"2e", "Mul(2, e)"},
            {"2e x", "Mul(Mul(2, e), x)"},
            {"1e+x", "Add(Mul(1, e), x)"},
            {"1e5.5", "Mul(100000, 0.5)"},
            {"1.", "1"},
            {".5", "0.5"},
            {"007", "7"},
            {"1e400", "inf"},
            {"1e-400", "0"},
        },
        false);
}

TEST_CASE("lp parse: a subnormal number and long digit runs read as the nearest float") {
    CHECK_EQ(folded("4.9e-324").kind(folded("4.9e-324").root()), orvane::LpNodeKind::Number);
    // Both spellings round to the smallest positive double, 2 ^ -1074 or about 4.94e-324, so they
    // must compare equal.
    CHECK_EQ(folded("4.9e-324").value(folded("4.9e-324").root()), 5e-324);
    // The digit 1 stands at decimal place 401, so the value is 10 ^ -401 times 10 ^ 401 = 1.
    // Neither factor fits a double by itself, so the digits and the exponent have to be taken
    // together.
    const std::string long_one = "0." + std::string(400, '0') + "1e401";
    CHECK_EQ(folded(long_one).value(folded(long_one).root()), 1.0);
    // About 10 ^ 400, far above the largest double of about 1.8e308, so it reads as infinity.
    const std::string many_digits = std::string(400, '9');
    CHECK(std::isinf(folded(many_digits).value(folded(many_digits).root())));
    const std::string tiny = "0." + std::string(400, '0') + "1";
    CHECK_EQ(folded(tiny).value(folded(tiny).root()), 0.0);
}

// The names must come out byte for byte as they went in. The rows show what may start or continue
// a name; an underscore or a digit in first place is refused, as the error rows for "_x" and the
// lone Arabic-Indic digit show.
TEST_CASE("lp parse: names are Unicode letters, digits and underscores") {
    check_shapes(
        {
            {"x_1_", "x_1_"},
            {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},        // été
            {"x\xc2\xb2", "x\xc2\xb2"},                          // x², a superscript digit is numeric
            {"x\xd9\xa3", "x\xd9\xa3"},                          // x٣, an Arabic-Indic digit
            {"\xe2\x85\xa0x", "\xe2\x85\xa0x"},                  // Ⅰx, a letter number starts a name
        },
        false);
}

// The divisor is judged by its value, so "2.0" and "20e-1" halve as "2" does, and Unicode blanks
// are accepted around the slash though they are errors between ordinary tokens. Either closing
// sign ends either opening one, as in "(x + y ]", and a group still open at the end of the text is
// accepted; the nesting test below relies on that.
TEST_CASE("lp parse: bracket groups, halved and plain") {
    check_shapes(
        {
            {"[ 6 x ^ 2 ] / 2", "Mul(Mul(6, Pow(x, 2)), 0.5)"},
            {"[ x ]/2", "Mul(x, 0.5)"},
            {"[ x ]  /  2", "Mul(x, 0.5)"},
            {"[ x ]\xc2\xa0/\xe2\x80\x83" "2", "Mul(x, 0.5)"},  // no-break space, em space
            {"[ x ] / 2.0", "Mul(x, 0.5)"},
            {"[ x ] / 20e-1", "Mul(x, 0.5)"},
            {"[ 2 x * y ]", "Mul(Mul(2, x), y)"},
            {"[ x ] 2", "Mul(x, 2)"},
            {"3 ([ x ] / 2) y", "Mul(Mul(3, Mul(x, 0.5)), y)"},
            {"([ x ] / 2)", "Mul(x, 0.5)"},
            {"[ x ] [ y ] / 2", "Mul(x, Mul(y, 0.5))"},
            {"[ x + y ] / 2 + z", "Add(Mul(Add(x, y), 0.5), z)"},
            {"[ x [ y ] + z", "Add(Mul(x, y), z)"},  // groups do not nest: the first "]" closes both
            {"[ x [ y ] / 2", "Mul(Mul(x, y), 0.5)"},
            {"[ x", "x"},
            {"(x + y", "Add(x, y)"},
            {"(x + y ] ^ 2", "Pow(Add(x, y), 2)"},
        },
        false);
}

TEST_CASE("lp parse: error texts") {
    struct Row {
        std::string text;
        std::string error;
    };
    // "None" stands for the end of the text and "Some(...)" for the kind of the token that did not
    // fit, which is why "[ ]" reports RParen. After "/ 2" a further factor or a "^" is refused,
    // while "+ z" is fine, as the bracket rows above show. An ill-formed byte is reported as the
    // replacement character U+FFFD.
    const Row rows[] = {
        {"[ x * y ] / 3", "bracket group divisor must be 2, received: 3"},
        {"[ x ] / 25", "bracket group divisor must be 2, received: 25"},
        {"[ x ] / 2.5", "bracket group divisor must be 2, received: 2.5"},
        {"[ x ] / 2.0.0", "bracket group divisor must be 2, received: 2.0.0"},
        {"[ x ] / y + z", "bracket group divisor must be 2, received: y"},
        {"[ x ] /", "bracket group divisor must be 2, received: "},
        // A 2 that some factor follows.
        {"[ x ] / 2e0 y", "bracket group divisor must be 2, received: 2e0 y"},
        {"3 [ x ] / 2 y", "bracket group divisor must be 2, received: 2 y"},
        {"[ x ] / 2x", "bracket group divisor must be 2, received: 2x"},
        {"[ x ] / 2 ^ 2", "bracket group divisor must be 2, received: 2 ^"},
        {"x / 2", "Unexpected character: /"},
        {"", "Unexpected token: None"},
        {"   ", "Unexpected token: None"},
        {"x +", "Unexpected token: None"},
        {"x *", "Unexpected token: None"},
        {"x ^", "Unexpected token: None"},
        {"(", "Unexpected token: None"},
        {"1e-", "Unexpected token: None"},
        {"* x", "Unexpected token: Some(Star)"},
        {"x + * y", "Unexpected token: Some(Star)"},
        {"^ x", "Unexpected token: Some(Caret)"},
        {")", "Unexpected token: Some(RParen)"},
        {"x + )", "Unexpected token: Some(RParen)"},
        {"[ ]", "Unexpected token: Some(RParen)"},
        {"x\ty", "Unexpected character: \t"},
        {"x\ny", "Unexpected character: \n"},
        {"x\xc2\xa0y", "Unexpected character: \xc2\xa0"},
        {"_x", "Unexpected character: _"},
        {"x : y", "Unexpected character: :"},
        {"x <= 3", "Unexpected character: <"},
        {"x, y", "Unexpected character: ,"},
        {"\xd9\xa3", "Unexpected character: \xd9\xa3"},  // a digit, but not 0-9
        {"x \xff", "Unexpected character: \xef\xbf\xbd"},
        {"* x \t", "Unexpected character: \t"},  // the whole text is tokenized first
        {"1.2.3", "invalid number: 1.2.3"},
        {".", "invalid number: ."},
        {"x + 1..", "invalid number: 1.."},
        {"1.2.3e5", "invalid number: 1.2.3e5"},
        // A name touching ".", "(" or "[" is another tool's name, quoted up to the next space.
        {"x(1) + x(2)", "variable names cannot contain '(': x(1)"},
        {"2 x[1]+y", "variable names cannot contain '[': x[1]+y"},
        {"x.1", "variable names cannot contain '.': x.1"},
        {"3 x_1.5 + z", "variable names cannot contain '.': x_1.5"},
        {"[ \xc3\xa9(1) ] / 2", "variable names cannot contain '(': \xc3\xa9(1)"},
        // Nothing after the top-level sum is dropped.
        {"x + y ) + z", "Unexpected token: Some(RParen)"},
        {"x]1 + y", "Unexpected token: Some(RParen)"},
        {"x + y )", "Unexpected token: Some(RParen)"},
        {"[ x ) ] / 2", "Unexpected token: Some(RParen)"},
    };
    for (const Row& row : rows) {
        CAPTURE(row.text);
        const auto tree = orvane::parse_lp_expression(row.text);
        // The error may be read only when there is no tree, so a row that parses by mistake has to
        // stop here.
        REQUIRE_FALSE(tree.has_value());
        CHECK_EQ(tree.error().text, row.error);
        // The stage that failed is told by the start of the expected text. What remains are the
        // "Unexpected token" rows, which come from the parser.
        const bool tokenizer = row.error.starts_with("Unexpected character") || row.error.starts_with("invalid") ||
                               row.error.starts_with("variable names") || row.error.starts_with("bracket group");
        // Compares two truth values, so it checks both directions: a parser error must carry
        // `unexpected_token`, and a tokenizer error must carry some other kind. For "x / 2" both
        // sides are false.
        CHECK((tree.error().kind == orvane::TranslationErrc::unexpected_token) == !tokenizer);
    }
}

// Operands are folded before the node above them: in "x ^ (1 - 1)" the exponent becomes 0 first,
// and then the power becomes 1. Two numbers are computed before the rule for zero factors is
// tried, so "- 0" is -1 * 0 = -0. Halving 4 x ^ 2 stays as it is, since neither product has two
// numbers as its operands.
TEST_CASE("lp fold: the rules in row order; the input stays as it was") {
    check_shapes(
        {
            {"0 + x", "x"},
            {"x + 0", "x"},
            {"x - 0", "x"},
            {"0 - x", "Sub(0, x)"},
            {"1 * x", "x"},
            {"x * 1", "x"},
            {"0 * x", "0"},
            {"x 0", "0"},
            {"2 ^ 3", "8"},
            {"x ^ 0", "1"},
            {"0 ^ 0", "1"},
            {"x ^ 1", "x"},
            {"x ^ (1 - 1)", "1"},
            {"1 + 2 * 3", "7"},
            {"- 0", "-0"},             // a product of numbers is not folded again
            {"- 0 x", "0"},            // ...but a -0 operand is zero
            {"2 * 3 x", "Mul(6, x)"},
            {"0 x + 3 y", "Mul(3, y)"},
            {"[ 4 x ^ 2 ] / 2", "Mul(Mul(4, Pow(x, 2)), 0.5)"},
            {"(1e400 - 1e400) x", "Mul(NaN, x)"},  // NaN is neither zero nor one
            {"x ^ (1e400 - 1e400)", "Pow(x, NaN)"},
            {"x - x", "Sub(x, x)"},    // like terms are not combined
        },
        true);

    // Unlike `fold_lp_tree`, `fold_lp_node` returns a new tree. The shape of the input is taken
    // after the call, to show that it was left alone.
    const orvane::LpExprTree tree = parsed("0 + 1 * x");
    const orvane::LpExprTree result = orvane::fold_lp_node(tree);
    CHECK_EQ(shape(result), "x");
    CHECK_EQ(shape(tree), "Add(0, Mul(1, x))");
}

TEST_CASE("lp parse: nesting and length cost no call stack") {
    // A million levels on a 256 KiB stack leave about a quarter of a byte for each, so any step
    // that recursed once per level would overflow.
    constexpr std::size_t n = 1'000'000;
    std::string parens(n, '(');
    parens += "x";
    // There is no operand inside, so this one must fail. The expected token is RParen and not
    // None, as it is for a lone "(": open square groups meet a closing token at the end of the
    // text.
    const std::string brackets(n, '[');
    std::string long_sum = "x0";
    for (int i = 1; i < 200'000; ++i) long_sum += " - " + std::to_string(i % 9 + 1) + " x" + std::to_string(i);

    std::string parens_shape;
    std::string brackets_error;
    std::string sum_head;
    std::size_t sum_nodes = 0;
    // The results are copied to variables outside and checked after the call. The trees are
    // created and destroyed inside it, so freeing a deep tree must not recurse either.
    lp_test::on_small_stack(256 * 1024, [&] {
        auto a = orvane::parse_lp_expression(parens);
        if (a) parens_shape = shape(orvane::fold_lp_node(*a));
        const auto b = orvane::parse_lp_expression(brackets);
        if (!b) brackets_error = b.error().text;
        auto c = orvane::parse_lp_expression(long_sum);
        // If the sum does not parse, the head stays empty and the count 0, and the checks below
        // fail.
        if (c) {
            const orvane::LpExprTree f = orvane::fold_lp_node(*c);
            sum_nodes = f.node_count();
            sum_head = std::string(orvane::lp_node_kind_name(f.kind(f.root())));
        }
    });
    CHECK_EQ(parens_shape, "x");
    CHECK_EQ(brackets_error, "Unexpected token: Some(RParen)");
    // Subtraction groups to the left, so the last "-" is the root and the tree is 199,999 levels
    // deep along its left side.
    CHECK_EQ(sum_head, "Sub");
    // One node for x0 and four for each further term: Sub, Mul, Number and Variable, 799,997 in
    // all. No deduction is made for the terms whose coefficient is 1.
    CHECK_EQ(sum_nodes, std::size_t{1 + 4 * 199'999});
}
