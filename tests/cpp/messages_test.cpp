// The payload messages (expression, constraint collection, environment,
// model, timing): golden bytes, failures, round trips and the pieces of the
// model hash.
#include "messages_support.hpp"

#include "core/constraint/constraint.hpp"
#include "core/expression/expression_building.hpp"
#include "core/expression/expression_queries.hpp"
#include "core/expression/expression_terms.hpp"

namespace {

using namespace messages_support;
namespace expr = orvane::expr;

// The writer and the independent oracle are held against the same bytes, so a layout error that
// two matching routines might share still shows up as a difference from the written-out example.
TEST_CASE("expression message: the layout's example, both ways") {
    CHECK(expression_example_message().encode() == expression_example);
    CHECK(oracle::SerExpression::parse(expression_example) == expression_example_message());
}

// The environment of the layout's example: 0 x Binary, 1 free, 2 n Integer
// [2, unbounded), 3 s Spin.
const Bytes environment_example = hex(
    "10 03"
    "1a 01 00"
    "22 01 03"
    "2a 01 02"
    "3a 01 78"
    "42 01 73"
    "4a 01 6e"
    "5a 01 01"
    "62 01 00"
    "6a 08 00 00 00 00 00 00 00 40"
    "98 01 04"
    "a2 01 01 01");

// Additions fill slots 0 to 3 in order. Removing slot 1 leaves a gap instead of renumbering, so n
// stays at 2 and s at 3. The result has four slots but three live variables, which the example
// bytes state as 10 03 (live count), 98 01 04 (slot count) and a2 01 01 01 (one free slot, number
// 1).
Environment example_environment() {
    Environment env(Environment::next_id());
    CHECK(env.add("x", Vtype::Binary, std::nullopt).has_value());
    CHECK(env.add("gone", Vtype::Binary, std::nullopt).has_value());
    // Bounds travel as flags plus values: 5a 01 01 says a lower bound exists, 62 01 00 says no
    // upper one does, and 6a 08 carries the 2.0. No upper value is written, since that list has
    // entries just for flags that are set.
    CHECK(env.add("n", Vtype::Integer, LazyBounds{Bound::some(2.0), Bound::unbounded()}).has_value());
    CHECK(env.add("s", Vtype::Spin, std::nullopt).has_value());
    // The removal has to follow the last add. A freed slot is reused by the next addition, so
    // removing earlier would put s into slot 1 and leave nothing free.
    env.remove(VarId(1));
    return env;
}

TEST_CASE("environment message: the layout's example is what the writer produces") {
    CHECK(ser::environment_to_ser(example_environment()).encode() == environment_example);
}

TEST_CASE("environment message: the layout's example decodes into the same slots") {
    const Environment source = example_environment();
    auto env = decode_environment(environment_example);
    CHECK(env.has_value());
    if (!env) return;
    // Decoding builds a new environment with its own id. That contents_equal still holds on the
    // next line shows that it compares the slots and not the environment's identity.
    CHECK(env->id() != source.id());
    CHECK(env->contents_equal(source));
    CHECK_EQ(env->slot_count(), std::size_t{4});
    CHECK_EQ(env->varcount(), 3u);
    CHECK(env->ghost_vars() == std::vector<std::uint32_t>{1});
    // A freed slot reads back with the name GHOST_VAR and the record id 0, while live slots carry
    // the id of the decoded environment, not that of the source.
    CHECK_EQ(env->slot(1).name, std::string("GHOST_VAR"));
    CHECK_EQ(env->record_env_id(1), std::uint64_t{0});
    for (std::size_t i : {0u, 2u, 3u}) CHECK_EQ(env->record_env_id(i), env->id());
    CHECK((env->slot(2).bounds.lower.same_as(Bound::some(2.0)) && !env->slot(2).bounds.upper.is_some()));
    // The message holds no bounds for s. The -1 and 1 follow from its type Spin when the slot is
    // rebuilt.
    CHECK((env->slot(3).bounds.lower.same_as(Bound::some(-1.0)) && env->slot(3).bounds.upper.same_as(Bound::some(1.0))));
}

// A field at its default value is not written, so a message made of defaults has length zero.
// Readers must therefore take empty input as a valid message, which the prefix test below relies
// on when it skips the empty prefix.
TEST_CASE("messages at their defaults encode to nothing") {
    const EnvHandle env = Environment::create();
    CHECK(expression_bytes(*expr::empty(env)).empty());
    CHECK(constraints_bytes(Constraints{}).empty());
    CHECK(ser::SerEnvironment{}.encode().empty());
    CHECK(ser::SerTiming{}.encode().empty());
    CHECK(ser::environment_to_ser(Environment(Environment::next_id())).encode().empty());
    // and an empty environment blob without compression is empty in every layer
    auto blob = ser::encode_environment(Environment(Environment::next_id()), false, std::nullopt);
    CHECK((blob.has_value() && blob->empty()));
}

TEST_CASE("doubles: -0.0 is left out, NaN is written and read back") {
    const EnvHandle env = Environment::create();
    ExpressionBox e = expr::empty(env);
    // -0.0 compares equal to 0.0 and counts as the default, so its sign is lost in a scalar field.
    // NaN compares unequal to 0.0 and is therefore written.
    expr::set_offset(*e, -0.0);
    CHECK(expression_bytes(*e).empty());
    expr::set_offset(*e, std::numeric_limits<double>::quiet_NaN());
    const Bytes nan_bytes = expression_bytes(*e);
    // The key 19 is field 3 with an eight-byte value (3 * 8 + 1 = 25 = 0x19). The NaN follows in
    // little-endian order, so its exponent bytes f8 7f come last.
    CHECK(nan_bytes == hex("19 00 00 00 00 00 00 f8 7f"));
    auto back = ser::decode_expression(nan_bytes, env);
    // NaN is not equal to itself, so the check needs isnan; comparing with == would fail on a
    // correct result.
    CHECK((back.has_value() && std::isnan(expr::offset(**back))));
    // a packed list keeps its zeros, -0.0 included
    oracle::SerExpression m;
    // In a list the position carries meaning, so no element may be dropped. Two doubles give the
    // length 0x10 = 16, and the final byte 80 is the sign bit of -0.0.
    m.linear = {0.0, -0.0};
    CHECK(m.encode() == hex("22 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80"));
}

/// A timing message read by the reader of a solution's timing field, or its failure.
std::expected<ser::SerTiming, ser::wire::DecodeError> read_timing(ByteView in) {
    // The message is returned even if the input is bad. Only finish tells whether reading
    // succeeded, so the fields of m must not be used before it has been called.
    ser::wire::Reader<ser::TimingField> r(in);
    ser::SerTiming m = ser::read_timing_message(r);
    return r.finish(std::move(m));
}

// Presence, not value, decides whether qpu is written. A plain double would treat 0.0 as its
// default and drop it, and a reader could then not tell a measured zero from no measurement.
TEST_CASE("timing message: qpu 0.0 is written, an absent qpu is not") {
    CHECK(ser::SerTiming{.qpu = 0.0}.encode() == hex("19 00 00 00 00 00 00 00 00"));
    auto back = read_timing(hex("19 00 00 00 00 00 00 00 00"));
    CHECK((back.has_value() && back->qpu == std::optional<double>(0.0)));
    auto none = read_timing(hex("09 00 00 00 00 00 00 f0 3f"));
    CHECK((none.has_value() && none->start == 1.0 && !none->qpu.has_value()));
}

// The four lists are matched by position, so the empty left side still takes a zero-length record
// (0a 00); without it the second expression would slide to the first constraint. The second record
// has 0x0f = 15 bytes: 2 for the variable count, 3 for the active flag and 10 for the coefficient
// 1.0. The right sides 1.0 and -2.0 and the codes 00 and 01 follow in the same order.
TEST_CASE("constraints message: unnamed constraints store <NN>, empty sides take a record") {
    const EnvHandle env = Environment::create();
    CHECK(add_variable(env, "x", Vtype::Binary, std::nullopt).has_value());
    Constraint named = Constraint::from_sides(expr::from_term(env, VarId(0), 1.0), -2.0, Comparator::Eq);
    named.name = "c";
    std::vector<Constraint> list;
    list.push_back(Constraint::from_sides(expr::empty(env), 1.0, Comparator::Le));
    list.push_back(std::move(named));
    const Constraints cs = Constraints::from_vec(std::move(list));
    CHECK(constraints_bytes(cs) == hex("0a 00 0a 0f 08 01 12 01 01 22 08 00 00 00 00 00 00 f0 3f"
                                       "12 10 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 c0"
                                       "1a 02 00 01"
                                       "22 04 3c 4e 4e 3e 22 01 63"));
}

TEST_CASE("constraints message: comparator codes and the shortest list") {
    CHECK_EQ(ser::comparator_code(Comparator::Le), 0u);
    CHECK_EQ(ser::comparator_code(Comparator::Eq), 1u);
    CHECK_EQ(ser::comparator_code(Comparator::Ge), 2u);
    for (Comparator c : {Comparator::Le, Comparator::Eq, Comparator::Ge})
        CHECK(ser::comparator_from_code(ser::comparator_code(c)) == c);
    // An unknown code is a panic and not a decode error, so callers cannot handle it through the
    // returned result.
    CHECK_EQ(panic_text([] { (void)ser::comparator_from_code(3); }), std::optional<std::string>("undefined comparator '3'"));
    // The lists have lengths 3, 2, 3 and 4. Decoding stops at the shortest one, the two right
    // sides, so two constraints result and the surplus entries are ignored without an error.
    oracle::SerConstraints m;
    m.lhsides = {{}, {}, {}};
    m.rhsides = {1.0, 2.0};
    m.comparators = {0, 1, 2};
    m.names = {"a", "b", "c", "d"};
    auto cs = decode_constraints(m.encode(), EnvHandle::make(Environment(Environment::next_id())));
    CHECK((cs.has_value() && cs->size() == 2u));
}

// The objective takes 9 bytes (0a 09) and the environment 0x0b = 11 (1a 0b). The sense travels as
// the text Maximize, not as a number. The model has no constraints, and these add no bytes at all.
TEST_CASE("model message: fields in number order, the nested messages as bytes") {
    Model model = Model::create("m", Sense::Max);
    expr::set_offset(*model.objective, 1.0);
    CHECK(model.environment.write()->add("x", Vtype::Binary, std::nullopt).has_value());
    CHECK(model_bytes(model) == hex("0a 09 19 00 00 00 00 00 00 f0 3f 1a 0b 10 01 1a 01 00 3a 01 78 98 01 01 22 01 6d"
                                    "2a 08 4d 61 78 69 6d 69 7a 65"));
}

// ---------------------------------------------------------------- failures

struct PrefixCase {
    const char* what;
    // Gives the failure text, or nothing if the bytes decode.
    Failure decode;
    Bytes message;        ///< a message of one field
    const char* field;    ///< the field the truncation names
    std::size_t key = 1;  ///< bytes of the key (a cut inside it names no field)
};

// A cut can fall inside the key, directly after it, or inside the value. Inside the key no field
// is known yet; from the end of the key on, the error must name the field. The cases cover the
// kinds of value the messages use, since each kind can be cut in a different place.
TEST_CASE("every strict prefix of a one-field message fails naming the field") {
    const PrefixCase cases[] = {
        {"varint", decode_failure<ser::ExpressionField>, hex("08 ac 02"), "SerExpression.num_variables"},
        {"double", decode_failure<ser::ExpressionField>, hex("19 00 00 00 00 00 00 f0 3f"), "SerExpression.offset"},
        {"packed doubles", decode_failure<ser::ExpressionField>, hex("22 08 00 00 00 00 00 00 f0 3f"),
         "SerExpression.linear"},
        {"packed flags", decode_failure<ser::ExpressionField>, hex("12 02 01 00"), "SerExpression.active"},
        {"packed u32", decode_failure<ser::ExpressionField>, hex("62 03 01 ac 02"), "SerExpression.ho_indices"},
        {"bytes", decode_failure<ser::ConstraintsField>, hex("0a 02 08 01"), "SerConstraints.lhsides"},
        {"string", decode_failure<ser::ConstraintsField>, hex("22 04 3c 4e 4e 3e"), "SerConstraints.names"},
        {"two-byte key", decode_failure<ser::EnvironmentField>, hex("98 01 04"), "SerEnvironment.variables_len", 2},
        {"packed ids", decode_failure<ser::EnvironmentField>, hex("1a 02 00 01"), "SerEnvironment.binary"},
        {"names", decode_failure<ser::EnvironmentField>, hex("3a 01 78"), "SerEnvironment.binary_names"},
        {"sense", decode_failure<ser::ModelField>, hex("2a 03 4d 69 6e"), "SerModel.sense"},
        {"nested bytes", decode_failure<ser::ModelField>, hex("1a 02 10 01"), "SerModel.environment"},
        {"optional double", decode_failure<ser::TimingField>, hex("19 00 00 00 00 00 00 00 00"), "SerTiming.qpu"},
    };
    for (const PrefixCase& c : cases) {
        // The whole message has to decode first. Otherwise the failures of its prefixes could come
        // from a bad sample and not from the cut.
        CHECK(!c.decode(c.message).has_value());
        // the empty prefix is the empty message, which is valid
        for (std::size_t n = 1; n < c.key; ++n) {
            CHECK_EQ(c.decode(ByteView(c.message).first(n)),
                     std::optional<std::string>("failed to decode Protobuf message: invalid varint"));
        }
        // Starting at n = key gives the complete key with no value behind it, the shortest input
        // for which the field is known.
        for (std::size_t n = c.key; n < c.message.size(); ++n) {
            const auto text = c.decode(ByteView(c.message).first(n));
            const std::string head = std::string("failed to decode Protobuf message: ") + c.field + ": ";
            const bool named = text && text->starts_with(head);
            // Both endings are accepted because the cause depends on the place of the cut: a value
            // or length can break off inside a varint, or the bytes it announces can be too few.
            const bool truncated = text && (text->ends_with(": buffer underflow") || text->ends_with(": invalid varint"));
            if (!named || !truncated) FAIL_TEXT(std::string(c.what) + " prefix " + std::to_string(n) + ": " + text.value_or("decoded"));
        }
    }
}

TEST_CASE("wrong wire types and bad text name the field") {
    struct Case {
        Failure decode;
        Bytes input;
        const char* text;
    };
    // In the second case the length 3 is too short for one double, but enough bytes follow in the
    // buffer. Reading the double therefore runs past the list's own end and not past the input,
    // which gives a different error than truncation does. The last case has field number 0, so
    // there is no field to name.
    const Case cases[] = {
        {decode_failure<ser::ExpressionField>, hex("18 01"),
         "failed to decode Protobuf message: SerExpression.offset: invalid wire type: Varint (expected SixtyFourBit)"},
        {decode_failure<ser::ExpressionField>, hex("22 03 00 00 00 00 00 00 00 00 08 01"),
         "failed to decode Protobuf message: SerExpression.linear: delimited length exceeded"},
        {decode_failure<ser::EnvironmentField>, hex("3a 01 ff"),
         "failed to decode Protobuf message: SerEnvironment.binary_names: invalid string value: data is not UTF-8 encoded"},
        {decode_failure<ser::ModelField>, hex("28 01"),
         "failed to decode Protobuf message: SerModel.sense: invalid wire type: Varint (expected LengthDelimited)"},
        {decode_failure<ser::ConstraintsField>, hex("00"), "failed to decode Protobuf message: invalid tag value: 0"},
    };
    for (const Case& c : cases) CHECK_EQ(c.decode(c.input), std::optional<std::string>(c.text));
}

TEST_CASE("readers accept unknown fields, unpacked lists and repeated scalars") {
    // field 1 (unknown to SerEnvironment), binary ids one by one, varcount twice, the slot count
    auto env = decode_environment(hex("08 07 10 05 18 00 18 01 10 02 3a 01 61 3a 01 62 98 01 02"));
    CHECK(env.has_value());
    if (!env) return;
    // The expected 2 is both the later of the two stored counts (5, then 2) and the number of live
    // slots.
    CHECK_EQ(env->varcount(), 2u);
    CHECK_EQ(env->slot(0).name, std::string("a"));
    CHECK_EQ(env->slot(1).name, std::string("b"));
    // an unsigned 32-bit field keeps the low 32 bits; a flag is true when not 0
    const EnvHandle slots = Environment::create();
    // The varint 81 80 80 80 10 is 1 + 16 * 2^28 = 2^32 + 1, of which the low 32 bits leave 1. The
    // flags 02 00 are read as true and false.
    auto e = ser::decode_expression(hex("08 81 80 80 80 10 12 02 02 00 22 10 00 00 00 00 00 00 f0 3f"
                                        "00 00 00 00 00 00 00 00"),
                                    slots);
    CHECK(e.has_value());
    if (!e) return;
    CHECK_EQ(expr::num_variables(**e), 1u);
    // Writing the expression again gives the normal form: the count is a single byte 01 and the
    // flag 02 has become 01.
    CHECK_EQ(expression_bytes(**e), hex("08 01 12 02 01 00 22 10 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 00"));
}

// ---------------------------------------------------------------- round trips

TEST_CASE("round trips keep every field") {
    oracle::SerExpression e;
    e.num_variables = 5;
    e.active = {1, 1, 1, 1, 1};
    e.linear = {3.0, 0.0, -1.0, 0.5, 2.0};
    e.quad_size = 5;
    e.quad_neighborhood_indices = {0};
    e.quad_neighborhoods = {1};
    e.quad_neighborhoods_values = {5.0};
    e.quad_neighborhoods_len = {1};
    e.ho_size = 2;
    e.ho_values = {1.5, -2.0};
    // The index list is flat and cut up by ho_lens: the first three entries, 0 1 4, belong to 1.5
    // and the next two, 2 3, to -2.0. The lengths must add up to the size of the index list.
    e.ho_indices = {0, 1, 4, 2, 3};
    e.ho_lens = {3, 2};
    e.offset = -1e300;
    // This environment has no variables although the expression uses five. Decoding succeeds all
    // the same, so it does not check that the variables exist.
    const EnvHandle slots = Environment::create();
    auto back = ser::decode_expression(e.encode(), slots);
    CHECK(back.has_value());
    if (back) CHECK(oracle::SerExpression::parse(expression_bytes(**back)) == e);

    // The ids 0, 1, 2, 3 and 5 and the free slots 4 and 6 cover the seven slots exactly once,
    // which decoding demands. Of the two integers, i has just a lower bound (-4.0) and j just an
    // upper one (4.0), so each value list holds one entry for two variables.
    ser::SerEnvironment env;
    env.varcount = 5;
    env.binary = {0};
    env.spin = {1};
    env.binary_names = {"b"};
    env.spin_names = {"s"};
    env.integer = {{2, 3}, {"i", "j"}, {1, 0}, {0, 1}, {-4.0}, {4.0}};
    // The lower bound is flagged as present with the value minus infinity. It must come back as a
    // stored value and not turn into an absent bound, which would clear the flag.
    env.real = {{5}, {"r"}, {1}, {1}, {-std::numeric_limits<double>::infinity()}, {0.5}};
    env.variables_len = 7;
    env.ghosts = {4, 6};
    auto decoded = decode_environment(env.encode());
    CHECK(decoded.has_value());
    if (decoded) CHECK(ser::environment_to_ser(*decoded) == env);

    // Unlike the offset of an expression, qpu keeps the sign of -0.0, because it is written
    // whenever it is present. The signbit check is needed since -0.0 == 0.0 would also accept a
    // lost sign.
    ser::SerTiming t{1.7e9, 1.7e9 + 0.5, -0.0};
    auto tb = read_timing(t.encode());
    CHECK((tb.has_value() && tb->start == t.start && tb->end == t.end && tb->qpu.has_value() &&
          std::signbit(*tb->qpu)));
}

TEST_CASE("environment conversion round trip keeps slots, free slots and types") {
    Environment source(Environment::next_id());
    CHECK(source.add("a", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::some(3.5)}).has_value());
    CHECK(source.add("b", Vtype::Integer, std::nullopt).has_value());
    CHECK(source.add("c", Vtype::Spin, std::nullopt).has_value());
    CHECK(source.add("d", Vtype::Binary, std::nullopt).has_value());
    // Slot 3 is freed before slot 0, so the order of freeing differs from the ascending order
    // expected after decoding.
    source.remove(VarId(3));
    source.remove(VarId(0));
    auto back = decode_environment(ser::environment_to_ser(source).encode());
    CHECK(back.has_value());
    if (!back) return;
    CHECK(back->contents_equal(source));
    // free slots come back in ascending order, whatever order they were freed in
    CHECK(back->ghost_vars() == std::vector<std::uint32_t>({0, 3}));
    // b was added without bounds; its lower bound of 0.0 is the default for Integer and has to
    // survive the trip.
    CHECK(back->slot(1).bounds.lower.same_as(Bound::some(0.0)));
    // the next addition takes the last free slot
    auto next = back->add("e", std::nullopt, std::nullopt);
    CHECK((next.has_value() && index_of(*next) == 3u));
}

TEST_CASE("environment conversion: contradictions panic or fail as documented") {
    struct Case {
        const char* what;
        std::function<void(ser::SerEnvironment&)> edit;
        std::optional<std::string> error;  ///< decode error text
        std::optional<std::string> fatal;  ///< panic text
    };
    // Each edit breaks a valid message in one place, and each case expects either an error or a
    // panic, never both. Ids and positions outside a list panic as index errors, while a wrong
    // slot count, a slot described twice and a repeated name come back as decode errors. The last
    // case raises variables_len to 3 so that the count matches two live slots plus one free one;
    // otherwise the count error would hide the one it is after.
    const Case cases[] = {
        {"ghost past the slots", [](auto& m) { m.ghosts = {9}; }, std::nullopt,
         "index out of bounds: the len is 2 but the index is 9"},
        {"id past the slots", [](auto& m) { m.binary = {0, 5}; m.binary_names = {"a", "b"}; }, std::nullopt,
         "index out of bounds: the len is 2 but the index is 5"},
        {"missing name", [](auto& m) { m.binary_names.pop_back(); }, std::nullopt,
         "index out of bounds: the len is 1 but the index is 1"},
        {"missing bound flag", [](auto& m) { m.integer = {{1}, {"i"}, {}, {}, {}, {}}; m.binary = {0}; m.binary_names = {"a"}; },
         std::nullopt, "index out of bounds: the len is 0 but the index is 0"},
        {"missing bound value", [](auto& m) { m.real = {{1}, {"r"}, {1}, {0}, {}, {}}; m.binary = {0}; m.binary_names = {"a"}; },
         std::nullopt, "index out of bounds: the len is 0 but the index is 0"},
        {"slot count too large", [](auto& m) { m.variables_len = std::uint64_t{1} << 60; },
         "environment slot count 1152921504606846976 differs from the number of slots described (2)", std::nullopt},
        {"slot described twice", [](auto& m) { m.binary = {0, 0}; }, "environment message describes slot 0 twice",
         std::nullopt},
        {"name given twice", [](auto& m) { m.binary_names = {"a", "a"}; },
         "environment message gives the name 'a' to two variables", std::nullopt},
        {"slot both free and live", [](auto& m) { m.variables_len = 3; m.ghosts = {1}; },
         "environment message describes slot 1 twice", std::nullopt},
    };
    for (const Case& c : cases) {
        ser::SerEnvironment m;
        // variables_len stays 0 here, so the slot count is taken from varcount. That is where the
        // length 2 in the first two panic texts comes from.
        m.varcount = 2;
        m.binary = {0, 1};
        m.binary_names = {"a", "b"};
        c.edit(m);
        std::optional<std::string> error;
        // A panic leaves the lambda before error is set, so error stays empty in that case.
        // Comparing both values below also catches a message that decodes although it should not.
        const auto fatal = panic_text([&] {
            auto env = ser::environment_from_ser(m);
            if (!env) error = reason(env.error());
        });
        if (error != c.error || fatal != c.fatal)
            FAIL_TEXT(std::string(c.what) + ": " + error.value_or("-") + " / " + fatal.value_or("-"));
    }
}

// varcount has one use when reading: it supplies the number of slots if variables_len is 0. The
// live count itself is worked out from the slots.
TEST_CASE("environment conversion: the live count is that of the live slots") {
    ser::SerEnvironment m;
    m.varcount = 3;  // stands in for the missing slot count
    m.binary = {0, 1, 2};
    m.binary_names = {"a", "b", "c"};
    auto env = ser::environment_from_ser(m);
    CHECK((env.has_value() && env->varcount() == 3u && env->slot_count() == 3u));
    m.variables_len = 3;
    m.varcount = 40;  // a stored count that contradicts the slots is not kept
    env = ser::environment_from_ser(m);
    CHECK((env.has_value() && env->varcount() == 3u));
}

// ---------------------------------------------------------------- model hash pieces

TEST_CASE("hash: higher-order terms are ordered by their index lists") {
    // The terms are {1, 2, 5} with 1.0, {0, 3} with 2.0 and {0, 1, 2} with 3.0. Sorting compares
    // the indices one by one and not the lengths first, so {0, 1, 2} comes before the shorter {0,
    // 3}. The values and lengths must move along with their indices. The lengths 3, 2, 3 look
    // untouched merely because they read the same in both directions.
    std::vector<double> values = {1.0, 2.0, 3.0};
    std::vector<std::uint32_t> indices = {1, 2, 5, 0, 3, 0, 1, 2};
    std::vector<std::uint32_t> lens = {3, 2, 3};
    ser::canonicalize_higher_order(values, indices, lens);
    CHECK(indices == std::vector<std::uint32_t>({0, 1, 2, 0, 3, 1, 2, 5}));
    CHECK(values == std::vector<double>({3.0, 2.0, 1.0}));
    CHECK(lens == std::vector<std::uint32_t>({3, 2, 3}));
    // the same terms in another order give the same lists
    std::vector<double> other_values = {3.0, 1.0, 2.0};
    std::vector<std::uint32_t> other_indices = {0, 1, 2, 1, 2, 5, 0, 3};
    std::vector<std::uint32_t> other_lens = {3, 3, 2};
    ser::canonicalize_higher_order(other_values, other_indices, other_lens);
    CHECK((other_values == values && other_indices == indices && other_lens == lens));
    // These lengths claim 9 indices while the list holds 8; the mismatch must panic and not read
    // past the end.
    other_lens = {3, 3, 3};
    CHECK(panic_text([&] { ser::canonicalize_higher_order(other_values, other_indices, other_lens); }).has_value());
}

TEST_CASE("hash: the environment part leaves out slot count and free slots") {
    const Environment env = example_environment();
    // fields 2 to 18 of the layout's example: removed slot 1 contributes nothing
    const Bytes expected(environment_example.begin(), environment_example.end() - 7);
    CHECK(ser::hash_env_bytes(env) == expected);
    // The overload for a handle has to lock it to reach the environment. It must give the same
    // bytes and release the lock before it returns.
    auto handle = EnvHandle::make(example_environment());
    CHECK(ser::hash_env_bytes(handle) == expected);
    CHECK(!handle.locked());
}

TEST_CASE("hash: SipHash-1-3 over the length and the message") {
    const Model model = Model::create("m", Sense::Min);
    const Bytes b = model_hash_bytes(model);
    CHECK(b == oracle::SerModel{.name = "m", .sense = "Minimize"}.encode());
    // The hash input starts with the message length as eight little-endian bytes, 0d = 13: three
    // bytes for the name and ten for Minimize. If the message changes, this prefix has to change
    // with it.
    Bytes framed = hex("0d 00 00 00 00 00 00 00");
    CHECK_EQ(b.size(), std::size_t{13});
    framed.insert(framed.end(), b.begin(), b.end());
    const auto hash = ser::model_hash(model);
    CHECK((hash.has_value() && *hash == siphash13(0, 0, framed)));
    // The 64 bits are reinterpreted as a signed number, so all ones would be -1. Python reserves
    // -1 as the error result of a hash function, hence -2 takes its place, and the two largest
    // inputs share one hash.
    CHECK_EQ(ser::python_hash_value(~std::uint64_t{0}), std::int64_t{-2});
    CHECK_EQ(ser::python_hash_value(~std::uint64_t{1}), std::int64_t{-2});
    CHECK_EQ(ser::python_hash_value(5), std::int64_t{5});
}

}  // namespace
