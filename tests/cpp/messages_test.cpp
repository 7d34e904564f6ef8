// The payload messages (expression, constraint collection, environment,
// model, timing): golden bytes, failures, round trips and the pieces of the
// model hash.
#include "messages_support.hpp"

namespace {

using namespace messages_support;

TEST_CASE("expression message: the layout's example, both ways") {
    CHECK(expression_example_message().encode() == expression_example);
    auto back = ser::decode_expression_message(expression_example);
    CHECK((back.has_value() && *back == expression_example_message()));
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

Environment example_environment() {
    Environment env(Environment::next_id());
    CHECK(env.add("x", Vtype::Binary, std::nullopt).has_value());
    CHECK(env.add("gone", Vtype::Binary, std::nullopt).has_value());
    CHECK(env.add("n", Vtype::Integer, LazyBounds{Bound::some(2.0), Bound::unbounded()}).has_value());
    CHECK(env.add("s", Vtype::Spin, std::nullopt).has_value());
    env.remove(VarId(1));
    return env;
}

TEST_CASE("environment message: the layout's example is what the writer produces") {
    CHECK(ser::environment_to_ser(example_environment()).encode() == environment_example);
}

TEST_CASE("environment message: the layout's example decodes into the same slots") {
    const Environment source = example_environment();
    auto env = ser::decode_environment(environment_example);
    CHECK(env.has_value());
    if (!env) return;
    CHECK(env->id() != source.id());
    CHECK(env->contents_equal(source));
    CHECK_EQ(env->slot_count(), std::size_t{4});
    CHECK_EQ(env->varcount(), 3u);
    CHECK(env->ghost_vars() == std::vector<std::uint32_t>{1});
    CHECK_EQ(env->slot(1).name, std::string("GHOST_VAR"));
    CHECK_EQ(env->record_env_id(1), std::uint64_t{0});
    for (std::size_t i : {0u, 2u, 3u}) CHECK_EQ(env->record_env_id(i), env->id());
    CHECK((env->slot(2).bounds.lower.same_as(Bound::some(2.0)) && !env->slot(2).bounds.upper.is_some()));
    CHECK((env->slot(3).bounds.lower.same_as(Bound::some(-1.0)) && env->slot(3).bounds.upper.same_as(Bound::some(1.0))));
}

TEST_CASE("messages at their defaults encode to nothing") {
    CHECK(ser::SerExpression{}.encode().empty());
    CHECK(ser::SerConstraints{}.encode().empty());
    CHECK(ser::SerEnvironment{}.encode().empty());
    CHECK(ser::SerModel{}.encode().empty());
    CHECK(ser::SerTiming{}.encode().empty());
    CHECK(ser::environment_to_ser(Environment(Environment::next_id())).encode().empty());
    // and an empty environment blob without compression is empty in every layer
    auto blob = ser::encode_environment(Environment(Environment::next_id()), false, std::nullopt);
    CHECK((blob.has_value() && blob->empty()));
}

TEST_CASE("doubles: -0.0 is left out, NaN is written and read back") {
    ser::SerExpression m;
    m.offset = -0.0;
    CHECK(m.encode().empty());
    m.offset = std::numeric_limits<double>::quiet_NaN();
    const Bytes nan_bytes = m.encode();
    CHECK(nan_bytes == hex("19 00 00 00 00 00 00 f8 7f"));
    auto back = ser::decode_expression_message(nan_bytes);
    CHECK((back.has_value() && std::isnan(back->offset)));
    // a packed list keeps its zeros, -0.0 included
    m = {};
    m.linear = {0.0, -0.0};
    CHECK(m.encode() == hex("22 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80"));
}

TEST_CASE("timing message: qpu 0.0 is written, an absent qpu is not") {
    CHECK(ser::SerTiming{.qpu = 0.0}.encode() == hex("19 00 00 00 00 00 00 00 00"));
    auto back = ser::SerTiming::decode(hex("19 00 00 00 00 00 00 00 00"));
    CHECK((back.has_value() && back->qpu == std::optional<double>(0.0)));
    auto none = ser::SerTiming::decode(hex("09 00 00 00 00 00 00 f0 3f"));
    CHECK((none.has_value() && none->start == 1.0 && !none->qpu.has_value()));
}

TEST_CASE("constraints message: unnamed constraints store <NN>, empty sides take a record") {
    ser::SerConstraints m;
    m.push(Bytes{}, 1.0, Comparator::Le, std::nullopt);
    m.push(hex("08 01"), -2.0, Comparator::Eq, "c");
    CHECK(m.encode() == hex("0a 00 0a 02 08 01"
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
    CHECK_EQ(panic_text([] { (void)ser::comparator_from_code(3); }), std::optional<std::string>("undefined comparator '3'"));
    ser::SerConstraints m;
    m.lhsides = {{}, {}, {}};
    m.rhsides = {1.0, 2.0};
    m.comparators = {0, 1, 2};
    m.names = {"a", "b", "c", "d"};
    auto cs = ser::decode_constraints(m.encode(), EnvHandle::make(Environment(Environment::next_id())));
    CHECK((cs.has_value() && cs->size() == 2u));
}

TEST_CASE("model message: fields in number order, the nested messages as bytes") {
    ser::SerModel m{.objective = hex("19 00 00 00 00 00 00 f0 3f"), .constraints = {}, .environment = hex("10 01"),
                    .name = "m", .sense = "Maximize"};
    CHECK(m.encode() == hex("0a 09 19 00 00 00 00 00 00 f0 3f 1a 02 10 01 22 01 6d"
                            "2a 08 4d 61 78 69 6d 69 7a 65"));
}

// ---------------------------------------------------------------- failures

struct PrefixCase {
    const char* what;
    Failure decode;
    Bytes message;        ///< a message of one field
    const char* field;    ///< the field the truncation names
    std::size_t key = 1;  ///< bytes of the key (a cut inside it names no field)
};

TEST_CASE("every strict prefix of a one-field message fails naming the field") {
    const PrefixCase cases[] = {
        {"varint", decode_failure<ser::SerExpression>, hex("08 ac 02"), "SerExpression.num_variables"},
        {"double", decode_failure<ser::SerExpression>, hex("19 00 00 00 00 00 00 f0 3f"), "SerExpression.offset"},
        {"packed doubles", decode_failure<ser::SerExpression>, hex("22 08 00 00 00 00 00 00 f0 3f"), "SerExpression.linear"},
        {"packed flags", decode_failure<ser::SerExpression>, hex("12 02 01 00"), "SerExpression.active"},
        {"packed u32", decode_failure<ser::SerExpression>, hex("62 03 01 ac 02"), "SerExpression.ho_indices"},
        {"bytes", decode_failure<ser::SerConstraints>, hex("0a 02 08 01"), "SerConstraints.lhsides"},
        {"string", decode_failure<ser::SerConstraints>, hex("22 04 3c 4e 4e 3e"), "SerConstraints.names"},
        {"two-byte key", decode_failure<ser::SerEnvironment>, hex("98 01 04"), "SerEnvironment.variables_len", 2},
        {"packed ids", decode_failure<ser::SerEnvironment>, hex("1a 02 00 01"), "SerEnvironment.binary"},
        {"names", decode_failure<ser::SerEnvironment>, hex("3a 01 78"), "SerEnvironment.binary_names"},
        {"sense", decode_failure<ser::SerModel>, hex("2a 03 4d 69 6e"), "SerModel.sense"},
        {"nested bytes", decode_failure<ser::SerModel>, hex("1a 02 10 01"), "SerModel.environment"},
        {"optional double", decode_failure<ser::SerTiming>, hex("19 00 00 00 00 00 00 00 00"), "SerTiming.qpu"},
    };
    for (const PrefixCase& c : cases) {
        CHECK(!c.decode(c.message).has_value());
        // the empty prefix is the empty message, which is valid
        for (std::size_t n = 1; n < c.key; ++n) {
            CHECK_EQ(c.decode(ByteView(c.message).first(n)),
                     std::optional<std::string>("failed to decode Protobuf message: invalid varint"));
        }
        for (std::size_t n = c.key; n < c.message.size(); ++n) {
            const auto text = c.decode(ByteView(c.message).first(n));
            const std::string head = std::string("failed to decode Protobuf message: ") + c.field + ": ";
            const bool named = text && text->starts_with(head);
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
    const Case cases[] = {
        {decode_failure<ser::SerExpression>, hex("18 01"),
         "failed to decode Protobuf message: SerExpression.offset: invalid wire type: Varint (expected SixtyFourBit)"},
        {decode_failure<ser::SerExpression>, hex("22 03 00 00 00 00 00 00 00 00 08 01"),
         "failed to decode Protobuf message: SerExpression.linear: delimited length exceeded"},
        {decode_failure<ser::SerEnvironment>, hex("3a 01 ff"),
         "failed to decode Protobuf message: SerEnvironment.binary_names: invalid string value: data is not UTF-8 encoded"},
        {decode_failure<ser::SerModel>, hex("28 01"),
         "failed to decode Protobuf message: SerModel.sense: invalid wire type: Varint (expected LengthDelimited)"},
        {decode_failure<ser::SerConstraints>, hex("00"), "failed to decode Protobuf message: invalid tag value: 0"},
    };
    for (const Case& c : cases) CHECK_EQ(c.decode(c.input), std::optional<std::string>(c.text));
}

TEST_CASE("readers accept unknown fields, unpacked lists and repeated scalars") {
    // field 1 (unknown to SerEnvironment), binary ids one by one, varcount twice
    auto m = ser::decode_environment_message(hex("08 07 10 05 18 00 18 02 10 02 3a 01 61 3a 01 62"));
    CHECK(m.has_value());
    if (!m) return;
    CHECK_EQ(m->varcount, 2u);
    CHECK(m->binary == std::vector<std::uint32_t>({0, 2}));
    CHECK(m->binary_names == std::vector<std::string>({"a", "b"}));
    // an unsigned 32-bit field keeps the low 32 bits; a flag is true when not 0
    auto e = ser::decode_expression_message(hex("08 81 80 80 80 10 12 02 02 00"));
    CHECK((e.has_value() && e->num_variables == 1u && e->active == std::vector<std::uint8_t>({1, 0})));
}

// ---------------------------------------------------------------- round trips

TEST_CASE("round trips keep every field") {
    ser::SerExpression e = expression_example_message();
    e.ho_size = 2;
    e.ho_values = {1.5, -2.0};
    e.ho_indices = {0, 1, 4, 2, 3};
    e.ho_lens = {3, 2};
    e.offset = -1e300;
    CHECK(ser::decode_expression_message(e.encode()) == e);

    ser::SerEnvironment env;
    env.varcount = 7;
    env.binary = {0};
    env.spin = {1};
    env.binary_names = {"b"};
    env.spin_names = {"s"};
    env.integer = {{2, 3}, {"i", "j"}, {1, 0}, {0, 1}, {-4.0}, {4.0}};
    env.real = {{5}, {"r"}, {1}, {1}, {std::numeric_limits<double>::infinity()}, {0.0}};
    env.variables_len = 8;
    env.ghosts = {6, 7};
    CHECK(ser::decode_environment_message(env.encode()) == env);

    ser::SerTiming t{1.7e9, 1.7e9 + 0.5, -0.0};
    auto tb = ser::SerTiming::decode(t.encode());
    CHECK((tb.has_value() && tb->start == t.start && tb->end == t.end && tb->qpu.has_value() &&
          std::signbit(*tb->qpu)));
}

TEST_CASE("environment conversion round trip keeps slots, free slots and types") {
    Environment source(Environment::next_id());
    CHECK(source.add("a", Vtype::Real, LazyBounds{Bound::unbounded(), Bound::some(3.5)}).has_value());
    CHECK(source.add("b", Vtype::Integer, std::nullopt).has_value());
    CHECK(source.add("c", Vtype::Spin, std::nullopt).has_value());
    CHECK(source.add("d", Vtype::Binary, std::nullopt).has_value());
    source.remove(VarId(3));
    source.remove(VarId(0));
    auto back = ser::decode_environment(ser::environment_to_ser(source).encode());
    CHECK(back.has_value());
    if (!back) return;
    CHECK(back->contents_equal(source));
    // free slots come back in ascending order, whatever order they were freed in
    CHECK(back->ghost_vars() == std::vector<std::uint32_t>({0, 3}));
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
        m.varcount = 2;
        m.binary = {0, 1};
        m.binary_names = {"a", "b"};
        c.edit(m);
        std::optional<std::string> error;
        const auto fatal = panic_text([&] {
            auto env = ser::environment_from_ser(m);
            if (!env) error = reason(env.error());
        });
        if (error != c.error || fatal != c.fatal)
            FAIL_TEXT(std::string(c.what) + ": " + error.value_or("-") + " / " + fatal.value_or("-"));
    }
}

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
    ser::SerExpression a;
    a.ho_size = 3;
    a.ho_values = {1.0, 2.0, 3.0};
    a.ho_indices = {1, 2, 5, 0, 3, 0, 1, 2};
    a.ho_lens = {3, 2, 3};
    ser::SerExpression b = a;
    b.ho_values = {3.0, 1.0, 2.0};
    b.ho_indices = {0, 1, 2, 1, 2, 5, 0, 3};
    b.ho_lens = {3, 3, 2};
    ser::canonicalize_higher_order(a);
    CHECK(a.ho_indices == std::vector<std::uint32_t>({0, 1, 2, 0, 3, 1, 2, 5}));
    CHECK(a.ho_values == std::vector<double>({3.0, 2.0, 1.0}));
    CHECK(a.ho_lens == std::vector<std::uint32_t>({3, 2, 3}));
    CHECK(ser::hash_expr_bytes(b) == a.encode());
    b.ho_lens = {3, 3, 3};
    CHECK(panic_text([&] { ser::canonicalize_higher_order(b); }).has_value());
}

TEST_CASE("hash: the environment part leaves out slot count and free slots") {
    const Environment env = example_environment();
    // fields 2 to 18 of the layout's example: removed slot 1 contributes nothing
    const Bytes expected(environment_example.begin(), environment_example.end() - 7);
    CHECK(ser::hash_env_bytes(env) == expected);
    auto handle = EnvHandle::make(example_environment());
    CHECK(ser::hash_env_bytes(handle) == expected);
    CHECK(!handle.locked());
}

TEST_CASE("hash: SipHash-1-3 over the length and the message") {
    ser::ModelHashMessage m;
    m.name = "m";
    m.sense = "Minimize";
    const Bytes b = m.encode();
    Bytes framed = hex("0d 00 00 00 00 00 00 00");
    CHECK_EQ(b.size(), std::size_t{13});
    framed.insert(framed.end(), b.begin(), b.end());
    CHECK_EQ(ser::model_hash(m), siphash13(0, 0, framed));
    CHECK_EQ(ser::model_hash_of_bytes(b), siphash13(0, 0, framed));
    CHECK_EQ(ser::python_hash_value(~std::uint64_t{0}), std::int64_t{-2});
    CHECK_EQ(ser::python_hash_value(~std::uint64_t{1}), std::int64_t{-2});
    CHECK_EQ(ser::python_hash_value(5), std::int64_t{5});
}

}  // namespace
