// Conversions of core values to and from their messages, and the model hash.
#include "messages_support.hpp"

#include "core/constraint/constraint.hpp"
#include "core/expression/expression_arithmetic.hpp"
#include "core/expression/expression_building.hpp"
#include "core/expression/expression_queries.hpp"
#include "core/expression/expression_terms.hpp"

namespace {

using namespace messages_support;
namespace expr = orvane::expr;

// ---------------------------------------------------------------- expression conversion

/// A new environment holding one variable per given type, named v0, v1, ...
EnvHandle env_of_types(std::initializer_list<Vtype> types) {
    // The tests address these variables as VarId(0), VarId(1) and so on, so they rely on ids being
    // given out in the order the types are listed.
    EnvHandle env = Environment::create();
    int n = 0;
    for (const Vtype t : types) {
        std::string name = "v";  // not "v" + to_string(): g++ 12 warns falsely (-Wrestrict) on that form
        name += std::to_string(n++);
        CHECK(add_variable(env, name, t, std::nullopt).has_value());
    }
    return env;
}

/// a·x_i + b.
ExpressionBox term(const EnvHandle& env, std::uint32_t i, double a, double b = 0.0) {
    ExpressionBox e = expr::from_term(env, VarId(i), a);
    expr::set_offset(*e, b);
    return e;
}

// Keeps the order and the repeats of the list, since some tests pass unsorted or repeated indices
// on purpose.
std::vector<VarId> ids(std::initializer_list<std::uint32_t> list) {
    std::vector<VarId> out;
    for (const std::uint32_t i : list) out.push_back(VarId(i));
    return out;
}

/// The expression of the layout's example over two Binary variables.
ExpressionBox example_expression(const EnvHandle& env) {
    // Builds 3·v0 + 5·v0·v1 + 2. The message and byte fixtures named expression_example describe
    // the same expression, so a change here has to be made there too.
    ExpressionBox e = term(env, 0, 3.0, 2.0);
    expr::add_quadratic(*e, VarId(0), VarId(1), 5.0);
    return e;
}

TEST_CASE("expression conversion: the layout's example, both ways, and its blob") {
    const EnvHandle env = env_of_types({Vtype::Binary, Vtype::Binary});
    const ExpressionBox example = example_expression(env);
    const Expression& e = *example;
    // Parsing with the oracle's own message type checks the written bytes field by field, apart
    // from the decoder that is tested next.
    CHECK(oracle::SerExpression::parse(expression_bytes(e)) == expression_example_message());
    auto back = ser::decode_expression(expression_example, env);
    CHECK(back.has_value());
    if (!back) return;
    CHECK(expr::is_equal(**back, e).value());
    CHECK(expr::env(**back).same(env));
    // both layers uncompressed: envelope (version 0 not written) around the layer
    Bytes blob = hex("12 38 12 36");
    // The header is written out by hand and carries two lengths: 0x36 = 54 bytes for the example,
    // and 0x38 = 56 for those plus the inner tag and length byte. An example of another size needs
    // a new header.
    blob.insert(blob.end(), expression_example.begin(), expression_example.end());
    CHECK(ser::encode_expression(e, false, std::nullopt) == blob);
    // With the second argument left unset, the result is still the uncompressed blob, even though
    // 19 is passed as the third.
    CHECK(ser::encode_expression(e, std::nullopt, 19) == blob);
}

TEST_CASE("expression conversion: round trips reproduce the message, inactive values and term order included") {
    const EnvHandle env = env_of_types(
        {Vtype::Binary, Vtype::Binary, Vtype::Integer, Vtype::Integer, Vtype::Real, Vtype::Spin});
    // The checks after the loop pick cases by position: 0 is the empty expression, 1 the negated
    // term, 3 the one with higher-order terms. New cases belong at the end.
    std::vector<ExpressionBox> cases;
    cases.push_back(expr::empty(env));
    cases.push_back(term(env, 5, 1.0));
    expr::scale_assign(*cases.back(), -1.0);  // inactive slots hold -0.0
    cases.push_back(term(env, 3, 2.0));
    // Multiplying the zeros of the unused slots by infinity gives NaN, which a round trip has to
    // carry through as well.
    expr::scale_assign(*cases.back(), std::numeric_limits<double>::infinity());  // and NaN here
    ExpressionBox terms = term(env, 1, -1.5, 0.25);
    // The indices are given out of order, here and in the two calls for other unsorted or repeated
    // sets, so that the sorting within a term shows up in the written message.
    expr::add_product_term(*terms, ids({4, 2, 3}), 1.5);
    expr::add_product_term(*terms, ids({0, 1, 2}), -2.0);
    expr::add_product_term(*terms, ids({3, 2, 2}), 0.5);
    expr::add_quadratic(*terms, VarId(3), VarId(3), 4.0);  // an integer square stays quadratic
    // Given as (4, 2) but stored under the smaller index, as row 2 with neighbour 4, which the row
    // checks further down confirm.
    expr::add_quadratic(*terms, VarId(4), VarId(2), -1.0);
    cases.push_back(std::move(terms));
    ExpressionBox empty_rows = expr::empty(env);
    expr::add_quadratic(*empty_rows, VarId(0), VarId(4), 0.0);  // a quadratic part without entries
    cases.push_back(std::move(empty_rows));

    for (const ExpressionBox& e : cases) {
        const Bytes bytes = expression_bytes(*e);
        auto back = ser::decode_expression(bytes, env);
        CHECK(back.has_value());
        if (!back) continue;
        // Compares bytes and not expressions, because a NaN slot is unequal to itself as a double,
        // and -0.0 is equal to 0.0.
        CHECK(expression_bytes(**back) == bytes);
        // Whether a part is present is a state of its own: the last case has a quadratic part that
        // holds no entries, and decoding must not drop it.
        CHECK_EQ(expr::has_quadratic(**back), expr::has_quadratic(*e));
        CHECK_EQ(expr::has_higher_order(**back), expr::has_higher_order(*e));
    }
    // An expression without variables, terms or offset has nothing but default values, which
    // Protobuf leaves out, so its message is zero bytes long.
    CHECK(expression_bytes(*cases[0]).empty());
    // higher-order terms are written in insertion order, each term ascending
    const oracle::SerExpression m = oracle::SerExpression::parse(expression_bytes(*cases[3]));
    // The three terms lie end to end and ho_lens cuts them apart: 2 3 4, then 0 1 2, then 2 2 3.
    // The last keeps its repeated index, as v2 is an Integer whose square does not reduce to v2.
    CHECK(m.ho_indices == std::vector<std::uint32_t>({2, 3, 4, 0, 1, 2, 2, 2, 3}));
    CHECK(m.ho_lens == std::vector<std::uint32_t>({3, 3, 3}));
    CHECK(m.ho_values == std::vector<double>({1.5, -2.0, 0.5}));
    CHECK_EQ(m.quad_size, 5u);  // one row per slot: indices 0 to 4 are in use
    // Only rows with entries are listed: row 2 holds neighbour 4 with -1.0 and row 3 holds itself
    // with 4.0, although quad_size counts all five.
    CHECK(m.quad_neighborhood_indices == std::vector<std::uint32_t>({2, 3}));
    CHECK(m.quad_neighborhoods == std::vector<std::uint32_t>({4, 3}));
    // -0.0 in the inactive slots is kept in the packed list
    const oracle::SerExpression negated = oracle::SerExpression::parse(expression_bytes(*cases[1]));
    // The sign is read with signbit because -0.0 == 0.0 is true, so a plain comparison would not
    // notice a lost sign.
    CHECK((negated.linear.size() == 6u && std::signbit(negated.linear[0]) && negated.linear[5] == -1.0));
    CHECK(negated.active == std::vector<std::uint8_t>({0, 0, 0, 0, 0, 1}));
}

// Each case spoils the example message in one way. Contradictions that the decoder detects come
// back as an error, while a few indices that point past a list end in a panic instead; the table
// pins down which is which, with the exact text.
TEST_CASE("expression conversion: contradictions panic or fail as documented") {
    struct Case {
        const char* what;
        std::function<void(oracle::SerExpression&)> edit;
        std::optional<std::string> error;  ///< decode error text
        std::optional<std::string> fatal;  ///< panic text
    };
    using S = std::optional<std::string>;
    // The unedited message has two active slots, two quadratic rows and one entry, (0, 1) with
    // 5.0, in row 0. Every entry sets exactly one of error and fatal. Counts in the texts follow
    // from the edit: with a row count of 0, the four quadratic lists still hold one value each,
    // hence "4 values"; with a term count of 0, one length and one coefficient give "2 values".
    const Case cases[] = {
        {"fewer flags than values", [](auto& m) { m.active = {1}; },
         "expression message holds 2 linear coefficients but 1 active flags", S{}},
        {"count of active variables", [](auto& m) { m.num_variables = 1; },
         "expression message counts 1 active variables but flags 2", S{}},
        {"row count", [](auto& m) { m.quad_size = 3; }, "expression message gives 3 quadratic rows for 2 variable slots",
         S{}},
        {"row past the rows", [](auto& m) { m.quad_neighborhood_indices = {2}; }, S{},
         "index out of bounds: the len is 2 but the index is 2"},
        {"entry past the coefficients", [](auto& m) { m.quad_neighborhoods = {1, 1}; m.quad_neighborhoods_len = {2}; },
         S{}, "index out of bounds: the len is 1 but the index is 1"},
        {"entry past the neighbours",
         [](auto& m) { m.quad_neighborhoods_values = {5.0, 6.0}; m.quad_neighborhoods_len = {2}; }, S{},
         "index out of bounds: the len is 1 but the index is 1"},
        {"entry on an inactive variable", [](auto& m) { m.active = {1, 0}; m.num_variables = 1; },
         "expression message holds a quadratic entry (0, 1) on an inactive variable", S{}},
        {"entry below its row", [](auto& m) { m.quad_neighborhood_indices = {1}; m.quad_neighborhoods = {0}; },
         "expression message holds a quadratic entry (1, 0) below its row", S{}},
        {"rows out of order",
         [](auto& m) {
             // The entries become (1, 1) and (0, 1). Neither lies below its row, so the complaint
             // about entries below the row cannot come up first and the order of the rows is what
             // gets reported.
             m.quad_neighborhood_indices = {1, 0};
             m.quad_neighborhoods = {1, 1};
             m.quad_neighborhoods_values = {1.0, 2.0};
             m.quad_neighborhoods_len = {1, 1};
         },
         "expression message lists quadratic row 0 after row 1", S{}},
        {"neighbour repeated in a row",
         [](auto& m) { m.quad_neighborhoods = {1, 1}; m.quad_neighborhoods_values = {1.0, 2.0}; m.quad_neighborhoods_len = {2}; },
         "expression message lists the neighbours of quadratic row 0 out of order", S{}},
        {"term indices past the list",
         [](auto& m) { m.ho_size = 1; m.ho_values = {1.0}; m.ho_lens = {3}; m.ho_indices = {0, 1}; }, S{},
         "range end index 3 out of range for slice of length 2"},
        {"term without indices", [](auto& m) { m.ho_size = 1; m.ho_values = {1.0}; m.ho_lens = {0}; },
         "expression message holds a higher-order term without indices", S{}},
        {"term on an inactive variable",
         [](auto& m) { m.ho_size = 1; m.ho_values = {1.0}; m.ho_lens = {3}; m.ho_indices = {0, 1, 7}; },
         "expression message holds a higher-order term on the inactive variable 7", S{}},
        {"row lists beside a row count of 0",
         [](auto& m) { m.quad_size = 0; m.quad_neighborhood_indices = {9}; m.quad_neighborhoods_len = {4}; },
         "expression message holds 4 values of quadratic lists but no quadratic rows", S{}},
        {"a term without its coefficient",
         [](auto& m) { m.ho_size = 1; m.ho_lens = {2}; m.ho_indices = {0, 1}; },
         "expression message holds 0 higher-order coefficients but 1 term degrees", S{}},
        {"a coefficient without its degree",
         [](auto& m) { m.ho_size = 1; m.ho_values = {1.0}; m.ho_indices = {0, 1}; },
         "expression message holds 1 higher-order coefficients but 0 term degrees", S{}},
        {"a term count without terms", [](auto& m) { m.ho_size = 2; },
         "expression message counts 2 higher-order terms but holds 0", S{}},
        {"a term count above the terms",
         [](auto& m) { m.ho_size = 2; m.ho_values = {1.0}; m.ho_lens = {2}; m.ho_indices = {0, 1}; },
         "expression message counts 2 higher-order terms but holds 1", S{}},
        {"indices beyond the last term",
         [](auto& m) { m.ho_size = 1; m.ho_values = {1.0}; m.ho_lens = {2}; m.ho_indices = {0, 1, 1}; },
         "expression message holds 3 higher-order indices but its term degrees sum to 2", S{}},
        {"term lists beside a term count of 0", [](auto& m) { m.ho_lens = {9}; m.ho_values = {1.0}; },
         "expression message holds 2 values of higher-order lists but no higher-order terms", S{}},
        {"rows and lengths of different counts", [](auto& m) { m.quad_neighborhood_indices = {0, 1}; },
         "expression message lists 2 quadratic rows but 1 row lengths", S{}},
        {"entries past the rows' lengths", [](auto& m) {
             // The row length stays at 1, so the added neighbour and coefficient belong to no row:
             // two of each against one entry.
             m.quad_neighborhoods.push_back(1);
             m.quad_neighborhoods_values.push_back(2.0);
         }, "expression message holds 2 quadratic neighbours and 2 coefficients but its rows hold 1 entries", S{}},
        {"a row of no entries, as its length arrives", [](auto& m) {
             // Row 9 does not exist either, but its length of 0 is reported as an error before the
             // index can cause a panic. The 1 in "row length 1 is 0" is the position in the length
             // list.
             m.quad_neighborhood_indices = {0, 9};
             m.quad_neighborhoods_len = {1, 0};
         }, "expression message lists a quadratic row without entries (row length 1 is 0)", S{}},
    };
    const EnvHandle env = env_of_types({Vtype::Binary, Vtype::Binary});
    for (const Case& c : cases) {
        // A fresh message for every case, because the edits change it in place.
        oracle::SerExpression m = expression_example_message();
        c.edit(m);
        std::optional<std::string> error;
        // If decoding panics, the assignment to error is never reached and error stays empty; if
        // it returns, fatal stays empty. Comparing both therefore also catches a panic where an
        // error was expected, and the other way round.
        const auto fatal = panic_text([&] {
            auto e = ser::decode_expression(m.encode(), env);
            if (!e) error = reason(e.error());
        });
        if (error != c.error || fatal != c.fatal)
            FAIL_TEXT(std::string(c.what) + ": " + error.value_or("-") + " / " + fatal.value_or("-"));
    }
}

// These messages look unusual but most of them decode; the checks fix what the reader settles on,
// so that a stricter or looser reader is noticed.
TEST_CASE("expression conversion: what the reader makes of odd but sound messages") {
    const EnvHandle env = env_of_types(
        {Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer, Vtype::Integer});
    oracle::SerExpression m;
    m.num_variables = 6;
    m.active = {1, 1, 1, 1, 1, 1};
    m.linear = {0, 0, 0, 0, 0, 0};
    // the same term twice, its indices in another order: one term, the later coefficient
    m.ho_size = 2;
    // Both index lists sort to 1, 2, 5, so they name the same term. The second coefficient
    // replaces the first: the result is 7, not the sum 8.
    m.ho_values = {1.0, 7.0};
    m.ho_indices = {2, 1, 5, 1, 2, 5};
    m.ho_lens = {3, 3};
    // a quadratic part whose rows are all empty
    m.quad_size = 6;
    // quad_size matches the six slots while every row list is empty, which is accepted and must
    // give a quadratic part with zero entries.
    auto e = ser::decode_expression(m.encode(), env);
    CHECK(e.has_value());
    if (!e) return;
    CHECK_EQ(expr::higher_order_count(**e), std::size_t{1});
    const auto coef = expr::higher_order_coefficient(**e, ids({1, 2, 5}));
    CHECK((coef.has_value() && *coef == 7.0));
    CHECK((expr::has_quadratic(**e) && expr::storage(**e).quadratic_entries == 0u));
    // a stored term count without terms is refused: a higher-order part is never present but empty
    m.ho_values.clear();
    m.ho_lens.clear();
    m.ho_indices.clear();
    e = ser::decode_expression(m.encode(), env);
    // ho_size is still 2 from above while the three lists are now empty, so the count disagrees
    // with the terms.
    CHECK((!e && e.error().kind == ser::SerErrc::higher_order_count_mismatch));
    // a parse failure names the message and field
    auto broken = ser::decode_expression(hex("19 00"), env);
    // The bytes end inside the value of the offset field, so the reader runs out of input there.
    CHECK((!broken && reason(broken.error()) == "failed to decode Protobuf message: SerExpression.offset: buffer underflow" && broken.error().kind == ser::SerErrc::buffer_underflow));
}

// ---------------------------------------------------------------- constraints conversion

/// Two constraints over two Binary variables: v0 + 2 <= 5 without a name
/// (stored as v0 <= 3) and v1 >= -1 named "cap".
Constraints example_constraints(const EnvHandle& env) {
    auto unnamed = Constraint::create(term(env, 0, 1.0, 2.0), 5.0,
                                      Comparator::Le, std::nullopt);
    auto cap = Constraint::create(term(env, 1, 1.0), -1.0, Comparator::Ge, "cap");
    Constraints cs;
    // The chain stops at the first failure, so a constraint that could not be created is not
    // dereferenced. The order of the two add calls fixes the positions the tests use.
    CHECK((unnamed && cap && cs.add(*unnamed) && cs.add(*cap)));
    return cs;
}

TEST_CASE("constraints conversion: list order, <NN>, comparator codes; the keys come back") {
    const EnvHandle env = env_of_types({Vtype::Binary, Vtype::Binary});
    const Constraints cs = example_constraints(env);
    const oracle::SerConstraints m = oracle::SerConstraints::parse(constraints_bytes(cs));
    // A constraint without a name is written as the marker <NN>, which keeps the name list as long
    // as the others. In the codes, Le is 0 and Ge is 2.
    CHECK(m.names == std::vector<std::string>({"<NN>", "cap"}));
    CHECK(m.comparators == std::vector<std::uint32_t>({0, 2}));
    // The right-hand side of the first constraint is the stored one, 5 - 2 = 3, as creation has
    // already moved the constant over.
    CHECK(m.rhsides == std::vector<double>({3.0, -1.0}));
    CHECK((m.lhsides.size() == 2u && m.lhsides[1] == expression_bytes(*cs.at(1).lhs)));
    auto back = decode_constraints(m.encode(), env);
    CHECK(back.has_value());
    if (!back) return;
    CHECK(Constraints::is_equal(*back, cs).value());
    // The name list holds no "c0", only the marker; decoding makes that key anew from the
    // position, while a named constraint gets its name as key.
    CHECK((back->key_at(0) == "c0" && back->key_at(1) == "cap"));
    CHECK((!back->at(0).name.has_value() && back->at(1).name == std::optional<std::string>("cap")));
    CHECK(expr::env(*back->at(0).lhs).same(env));
    // the empty collection is the empty payload, and back
    CHECK(constraints_bytes(Constraints{}).empty());
    // Zero bytes are a valid message here, unlike for a model, which needs a sense.
    auto none = decode_constraints(Bytes{}, env);
    CHECK((none.has_value() && none->empty()));
}

TEST_CASE("constraints conversion: what each stored oddity gives") {
    const EnvHandle env = env_of_types({Vtype::Binary, Vtype::Binary});
    struct Case {
        const char* what;
        std::function<void(oracle::SerConstraints&)> edit;
        std::optional<std::string> error;
        std::optional<std::string> fatal;
        std::vector<std::string> keys;  ///< of the decoded collection
    };
    using S = std::optional<std::string>;
    // A comparator code that is not defined panics, while bad names and bad expressions come back
    // as errors. Lists of unequal length are cut to the shortest: with one right-hand side left,
    // only "c0" is decoded. Automatic keys avoid taken ones: the second constraint would be "c1",
    // but gets "c2" when the first is already named "c1". A repeated name also falls back to an
    // automatic key.
    const Case cases[] = {
        {"comparator code 3", [](auto& m) { m.comparators[1] = 3; }, S{}, "undefined comparator '3'", {}},
        {"empty name", [](auto& m) { m.names[1] = ""; }, "constraint names cannot be empty strings", S{}, {}},
        {"name not starting with a letter", [](auto& m) { m.names[1] = "9a"; },
         "constraint names must start with an alphabetical character, is 9", S{}, {}},
        {"damaged left-hand side", [](auto& m) { m.lhsides[1] = hex("19 00"); },
         "failed to decode Protobuf message: SerExpression.offset: buffer underflow", S{}, {}},
        {"the shortest list counts", [](auto& m) { m.rhsides.pop_back(); }, S{}, S{}, {"c0"}},
        {"a name repeated", [](auto& m) { m.names = {"a", "a"}; }, S{}, S{}, {"a", "c1"}},
        {"a name that is an automatic key", [](auto& m) { m.names = {"c1", "<NN>"}; }, S{}, S{}, {"c1", "c2"}},
        {"an empty left-hand side", [](auto& m) { m.lhsides[0] = Bytes{}; }, S{}, S{}, {"c0", "cap"}},
    };
    for (const Case& c : cases) {
        oracle::SerConstraints m = oracle::SerConstraints::parse(constraints_bytes(example_constraints(env)));
        c.edit(m);
        std::optional<std::string> error;
        std::vector<std::string> keys;
        const auto fatal = panic_text([&] {
            auto cs = decode_constraints(m.encode(), env);
            if (!cs) error = reason(cs.error());
            // Keys are collected only after a successful decode, so for cases that fail or panic
            // the list stays empty, as the table expects.
            for (std::size_t i = 0; cs && i < cs->size(); ++i) keys.push_back(cs->key_at(i));
        });
        if (error != c.error || fatal != c.fatal || keys != c.keys)
            FAIL_TEXT(std::string(c.what) + ": " + error.value_or("-") + " / " + fatal.value_or("-"));
    }
}

TEST_CASE("constraints conversion: a stored constant moves to the right-hand side") {
    const EnvHandle env = env_of_types({Vtype::Binary});
    oracle::SerConstraints m;
    // This message is pushed by hand because Constraint::create moves the constant itself, so the
    // normal encoder would not produce a left-hand side with an offset.
    m.push(hex("08 01 12 01 01 19 00 00 00 00 00 00 f0 3f 22 08 00 00 00 00 00 00 00 40"), 4.0, Comparator::Eq,
           "fix");
    auto cs = decode_constraints(m.encode(), env);
    CHECK((cs.has_value() && cs->size() == 1u));
    if (!cs || cs->empty()) return;
    // The left-hand side carries an offset of 1, so the 4 becomes 4 - 1 = 3 and the offset is
    // cleared.
    CHECK_EQ(cs->at(0).rhs, 3.0);
    CHECK_EQ(expr::offset(*cs->at(0).lhs), 0.0);
    CHECK(cs->at(0).comparator == Comparator::Eq);
}

// ---------------------------------------------------------------- model conversion

/// "m", Max, over x (Binary), a removed slot and n (Integer [0, 10]):
/// objective 2·x·n + x + 1, constraints x + n <= 4 ("cap") and x >= 0 (unnamed).
Model example_model() {
    Model model = Model::create("m", Sense::Max);
    const EnvHandle& env = model.environment;
    auto x = add_variable(env, "x", Vtype::Binary, std::nullopt);
    auto gone = add_variable(env, "gone", Vtype::Binary, std::nullopt);
    auto n = add_variable(env, "n", Vtype::Integer, LazyBounds{Bound::some(0.0), Bound::some(10.0)});
    CHECK((x && gone && n));
    // Removing after n was added leaves a gap between x and n, so the model tests also cover ids
    // that are not contiguous.
    remove_variable(env, gone->id);
    model.objective = expr::from_term(env, x->id, 1.0);
    expr::set_offset(*model.objective, 1.0);
    expr::add_quadratic(*model.objective, x->id, n->id, 2.0);
    ExpressionBox pair = expr::from_term(env, x->id, 1.0);
    expr::add_linear(*pair, n->id, 1.0);
    auto cap = Constraint::create(std::move(pair), 4.0, Comparator::Le, "cap");
    // The second constraint has no name, so its key comes from its position and is "c1".
    auto low = Constraint::create(expr::from_term(env, x->id, 1.0), 0.0, Comparator::Ge, std::nullopt);
    CHECK((cap && low && model.constraints.add(*cap) && model.constraints.add(*low)));
    return model;
}

TEST_CASE("model conversion: the nested messages, then name and sense") {
    const Model model = example_model();
    const oracle::SerModel m = oracle::SerModel::parse(model_bytes(model));
    // Encoding reads the environment under its lock; this makes sure the lock was given back.
    CHECK(!model.environment.locked());
    CHECK(m.objective == expression_bytes(*model.objective));
    CHECK(m.constraints == constraints_bytes(model.constraints));
    CHECK(m.environment == ser::environment_to_ser(*model.environment.read()).encode());
    CHECK((m.name == "m" && m.sense == "Maximize"));
    {
        // With a write guard held, encoding must panic at once and not wait, as waiting on a guard
        // held by the same thread would never end.
        auto held = model.environment.write();
        CHECK_EQ(panic_text([&] { (void)model_bytes(model); }), std::optional<std::string>(kLockWouldBlock));
    }
    // The guard has gone out of scope by now. The panic was caught while the guard was still
    // alive, so it must not have left the environment poisoned.
    CHECK((!model.environment.locked() && !model.environment.poisoned()));
}

TEST_CASE("model conversion: a decoded model has its own environment and the same contents") {
    const Model model = example_model();
    auto back = decode_model(model_bytes(model));
    CHECK(back.has_value());
    if (!back) return;
    CHECK(Model::equal_contents(*back, model).value());
    // Equality with eq takes the environment's identity into account, so it is false even though
    // equal_contents has just found the contents the same.
    CHECK_FALSE(Model::eq(*back, model).value());
    CHECK(!back->environment.same(model.environment));
    CHECK(env_id(back->environment) != env_id(model.environment));
    // The objective and each left-hand side have to point at the one new environment; an
    // expression tied to another would not belong to the decoded model.
    CHECK(expr::env(*back->objective).same(back->environment));
    for (std::size_t i = 0; i < back->constraints.size(); ++i)
        CHECK(expr::env(*back->constraints.at(i).lhs).same(back->environment));
    CHECK((back->constraints.key_at(0) == "cap" && back->constraints.key_at(1) == "c1"));
    CHECK((back->sense == Sense::Max && back->name == "m"));
}

TEST_CASE("model conversion: senses, the absent name and the order of failures") {
    struct SenseCase {
        const char* text;
        std::optional<Sense> sense;
    };
    // The long and the short spelling are both read, but the match is exact: another case or
    // spelling is an error, and so is the empty text.
    for (const SenseCase& c : {SenseCase{"Minimize", Sense::Min}, SenseCase{"Min", Sense::Min},
                               SenseCase{"Maximize", Sense::Max}, SenseCase{"Max", Sense::Max}, SenseCase{"", {}},
                               SenseCase{"maximize", {}}, SenseCase{"Minimise", {}}}) {
        auto back = decode_model(oracle::SerModel{.sense = c.text}.encode());
        if (c.sense) {
            CHECK((back.has_value() && back->sense == *c.sense && back->name.empty() && back->constraints.empty()));
        } else {
            CHECK((!back && reason(back.error()) == "Matching variant not found" && back.error().kind == ser::SerErrc::unknown_sense));
        }
    }
    // An empty payload leaves the sense as empty text, so it fails in the same way as a model with
    // a missing sense.
    auto empty = decode_model(Bytes{});
    CHECK((!empty && reason(empty.error()) == "Matching variant not found"));

    // Each payload is cut short in a different message type, so the error text tells which part
    // was decoded first.
    const Bytes bad_env = hex("1a 02");
    const Bytes bad_expr = hex("19 00");
    const Bytes bad_constraints = hex("0a 05");
    struct OrderCase {
        oracle::SerModel m;
        const char* text;
    };
    // The fields are objective, constraints, environment, name, sense. Read together, the rows
    // show the order of checks: the sense comes before everything, then the environment, the
    // objective and last the constraints. Each of the first three rows drops the part that failed
    // before it, so the next one comes to light.
    const OrderCase order[] = {
        {{bad_expr, bad_constraints, bad_env, "", "Min"},
         "failed to decode Protobuf message: SerEnvironment.binary: buffer underflow"},
        {{bad_expr, bad_constraints, {}, "", "Min"},
         "failed to decode Protobuf message: SerExpression.offset: buffer underflow"},
        {{{}, bad_constraints, {}, "", "Min"},
         "failed to decode Protobuf message: SerConstraints.lhsides: buffer underflow"},
        {{bad_expr, bad_constraints, bad_env, "", "Sideways"}, "Matching variant not found"},
    };
    for (const OrderCase& c : order) {
        auto back = decode_model(c.m.encode());
        // A successful decode is tested first, since there is no error to read in that case.
        if (back || reason(back.error()) != c.text)
            FAIL_TEXT(std::string(c.text) + " / " + (back ? "decoded" : back.error().text));
    }
}

// ---------------------------------------------------------------- model hash

TEST_CASE("hash: the message of a model and its value") {
    const Model model = example_model();
    const oracle::SerModel m = oracle::SerModel::parse(model_hash_bytes(model));
    // The hash uses the canonical term order, whereas a normal blob keeps insertion order;
    // otherwise two equal models built in different orders would hash differently.
    CHECK(m.objective == expression_bytes(*model.objective, ser::TermOrder::canonical));
    // The environment goes in through hash_env_bytes and not through the encoding used for the
    // model's blob.
    CHECK(m.environment == ser::hash_env_bytes(*model.environment.read()));
    CHECK((m.name == "m" && m.sense == "Maximize"));
    auto constraints = decode_constraints(m.constraints, model.environment);
    CHECK((constraints.has_value() && constraints->size() == 2u &&
           constraints->at(0).name == std::optional<std::string>("cap") && !constraints->at(1).name));
    const Bytes b = model_hash_bytes(model);
    // Encoding the parsed message again gives the same bytes, so the hash input has no content
    // beyond the fields checked above.
    CHECK(b == m.encode());
    Bytes framed(8);
    // The hashed data starts with the length as eight bytes, lowest first: a length of 300 =
    // 0x012C would start 2c 01 and go on with six zeros. The message itself follows.
    for (std::size_t i = 0; i < 8; ++i) framed[i] = static_cast<std::uint8_t>(std::uint64_t{b.size()} >> (8 * i));
    framed.insert(framed.end(), b.begin(), b.end());
    CHECK_EQ(ser::model_hash(model).value(), siphash13(0, 0, framed));
    // Hashing through a handle to a second, separately built model must give the same value as
    // hashing the model directly.
    CHECK_EQ(ser::hash_model_handle(ModelHandle::make(example_model())), ser::model_hash(model).value());
}

TEST_CASE("hash: content decides, not environment ids or term order") {
    const std::uint64_t base = ser::model_hash(example_model()).value();
    // Every call of example_model() creates a new environment with its own id, so equal hashes
    // show that the id is not part of the input.
    CHECK_EQ(ser::model_hash(example_model()).value(), base);  // another environment, same contents

    struct Term {
        std::vector<std::uint32_t> indices;
        double coef;
    };
    auto with_terms = [](const std::vector<Term>& terms) {
        Model model = Model::create("ho", Sense::Min);
        for (const char* name : {"v0", "v1", "v2", "v3", "v4"})
            CHECK(add_variable(model.environment, name, Vtype::Binary, std::nullopt));
        for (const Term& t : terms) {
            std::vector<VarId> key;
            for (const std::uint32_t i : t.indices) key.push_back(VarId(i));
            expr::add_product_term(*model.objective, key, t.coef);
        }
        return model;
    };
    // a and b have the same three terms, with the terms and the indices inside them in different
    // orders. c has the same index sets and the same coefficients as a, but 1 and -1 have changed
    // places.
    const Model a = with_terms({{{0, 1, 2}, 1.0}, {{1, 3, 4}, -1.0}, {{0, 2, 3, 4}, 2.0}});
    const Model b = with_terms({{{4, 3, 1}, -1.0}, {{0, 2, 3, 4}, 2.0}, {{2, 1, 0}, 1.0}});
    const Model c = with_terms({{{0, 1, 2}, -1.0}, {{1, 3, 4}, 1.0}, {{0, 2, 3, 4}, 2.0}});
    CHECK(expression_bytes(*a.objective) != expression_bytes(*b.objective));  // blobs keep insertion order
    CHECK_EQ(ser::model_hash(a).value(), ser::model_hash(b).value());
    CHECK(ser::model_hash(a).value() != ser::model_hash(c).value());  // coefficients moved to other terms

    // Each change alters one thing that counts as content, so each must move the hash away from
    // base. This includes the order of constraints, a variable that no expression uses, and a
    // bound going from 10 to 11.
    const std::function<void(Model&)> changes[] = {
        [](Model& m) { m.sense = Sense::Min; },
        [](Model& m) { m.name = "n"; },
        [](Model& m) { m.name.clear(); },
        [](Model& m) { m.constraints = Constraints::from_vec({m.constraints.at(1), m.constraints.at(0)}); },
        [](Model& m) { m.constraints.remove(std::string("cap")); },
        [](Model& m) { (void)m.constraints.at(1).set_name("low"); },
        [](Model& m) { expr::set_offset(*m.objective, 2.0); },
        [](Model& m) {
            // The write guard ends with the lambda. Were it still held when the model is hashed,
            // reading the environment would panic.
            auto env = m.environment.write();
            CHECK(env->add("y", Vtype::Binary, std::nullopt).has_value());
        },
        [](Model& m) {
            // a different bound on n: rebuild the model over such an environment
            Model other = Model::create("m", Sense::Max);
            auto x = add_variable(other.environment, "x", Vtype::Binary, std::nullopt);
            auto gone = add_variable(other.environment, "gone", Vtype::Binary, std::nullopt);
            auto n = add_variable(other.environment, "n", Vtype::Integer, LazyBounds{Bound::some(0.0), Bound::some(11.0)});
            CHECK((x && gone && n));
            // The variables are added and removed exactly as in example_model(), so x and n keep
            // their ids, the cloned expressions still fit, and the bound is the only difference.
            remove_variable(other.environment, gone->id);
            other.objective = expr::clone_with_env(*m.objective, other.environment);
            other.constraints = m.constraints.clone_with_env(other.environment);
            m = std::move(other);
        },
    };
    for (const auto& change : changes) {
        // A new model for each change, so that the changes do not add up and one without effect
        // cannot hide behind an earlier one.
        Model model = example_model();
        change(model);
        CHECK(ser::model_hash(model).value() != base);
    }
}

TEST_CASE("hash: the model's lock is held while hashing and released after") {
    const ModelHandle handle = ModelHandle::make(example_model());
    {
        // Even a read guard is enough to refuse the hash, so hash_model_handle does not share the
        // lock with readers.
        auto held = handle.read();
        CHECK_EQ(panic_text([&] { (void)ser::hash_model_handle(handle); }), std::optional<std::string>(kLockWouldBlock));
    }
    // Once the guard is gone the hash succeeds, and the second call below shows that the first one
    // neither kept the lock nor changed the result.
    const std::uint64_t h = ser::hash_model_handle(handle).value();
    CHECK((!handle.locked() && !handle.poisoned()));
    CHECK_EQ(ser::hash_model_handle(handle).value(), h);
}

}  // namespace
