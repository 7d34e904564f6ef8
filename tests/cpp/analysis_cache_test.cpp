// Analysis records, the analysis cache and its text.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "testing.hpp"
#include "transformations/analysis_cache.hpp"
#include "transformations/analysis_records.hpp"

using namespace orvane;

namespace {

// A foreign value for the tests: a counted text that may refuse its text.
struct Counted {
    std::string text;
    // When set, counted_text returns false before it appends anything.
    bool text_fails = false;
    // Starts at 1 for the test's own hold on the object. Nothing is freed at zero, so a test can
    // read the count after the caches are gone. The object must be declared before any cache that
    // refers to it, since a dying cache still writes to this count through release.
    int references = 1;
};

void retain(void* o) noexcept { ++static_cast<Counted*>(o)->references; }
void release(void* o) noexcept { --static_cast<Counted*>(o)->references; }
// Appends to out and leaves what is already there; the result is false when the value refuses its
// text.
bool counted_text(void* o, std::string& out) {
    const auto* c = static_cast<const Counted*>(o);
    if (c->text_fails) return false;
    out += c->text;
    return true;
}
constexpr ForeignValue::Ops counted_ops{retain, release, counted_text};

// Takes the reference on behalf of the returned value, whose constructor adopts it without calling
// retain: a fresh Counted goes from 1 to 2 here, not to 3.
ForeignValue foreign(Counted& c) {
    ++c.references;
    return ForeignValue(&c, counted_ops);
}

std::vector<std::string> keys_of(const AnalysisCache& cache) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : cache.entries()) keys.push_back(key);
    return keys;
}

// The REQUIREs end the test case on a missing key or another kind of record, before the pointer is
// dereferenced or std::get can throw.
double max_bias_of(const AnalysisValue* v) {
    REQUIRE(v != nullptr);
    REQUIRE(std::holds_alternative<MaxBias>(*v));
    return std::get<MaxBias>(*v).val;
}

// Dereferencing the result is fine because Spin is one of the two targets that yield a record.
// Pairs are pushed in the order given, which the text later shows.
BinarySpinInfo spin_info(std::vector<std::pair<std::string, std::string>> entries) {
    BinarySpinInfo info = *BinarySpinInfo::for_target(Vtype::Spin);
    for (auto& [old_name, new_name] : entries) info.map.push(old_name, new_name);
    return info;
}

}  // namespace

TEST_CASE("texts of the analysis records") {
    // Whole numbers keep a ".0", while exponents have neither a plus sign nor padding zeros (1e20,
    // 5e-5).
    const std::pair<double, const char*> biases[] = {
        {2.5, "MaxBias(val=2.5)"},  {1e20, "MaxBias(val=1e20)"}, {5e-5, "MaxBias(val=5e-5)"},
        {42.0, "MaxBias(val=42.0)"}, {0.0, "MaxBias(val=0.0)"},  {std::numeric_limits<double>::infinity(), "MaxBias(val=inf)"},
    };
    for (const auto& [val, expected] : biases) CHECK_EQ(record_text(MaxBias{val}), expected);
    CHECK_EQ(record_text(IfElseInfo{false}), "IfElseInfo(fulfilled_condition=false)");
    CHECK_EQ(record_text(IfElseInfo{true}), "IfElseInfo(fulfilled_condition=true)");

    CHECK_EQ(record_text(spin_info({{"a", "s_a"}})), R"(BinarySpinInfo(map={"a": "s_a"}, old_vtype=Binary, new_vtype=Spin))");
    // entries in insertion order, names escaped as debug strings
    CHECK_EQ(record_text(spin_info({{"b", "s_b"}, {"a\"", "s_a"}})),
             R"(BinarySpinInfo(map={"b": "s_b", "a\"": "s_a"}, old_vtype=Binary, new_vtype=Spin))");
    CHECK_EQ(record_text(*BinarySpinInfo::for_target(Vtype::Binary)),
             "BinarySpinInfo(map={}, old_vtype=Spin, new_vtype=Binary)");
}

TEST_CASE("binary/spin records exist for the Binary and Spin targets only") {
    for (auto [target, text] : {std::pair{Vtype::Integer, "Vtype 'Integer' not supported."},
                                std::pair{Vtype::Real, "Vtype 'Real' not supported."},
                                std::pair{Vtype::Ghost, "Vtype '__Ghost' not supported."}}) {
        auto made = BinarySpinInfo::for_target(target);
        // Must stop the test here on failure, as error() may be read only when there is no value.
        REQUIRE_FALSE(made.has_value());
        CHECK_EQ(made.error().kind, TransformErrc::vtype_not_supported);
        CHECK_EQ(made.error().text, text);
    }
}

TEST_CASE("insert keeps first positions, latest values and records replacements") {
    AnalysisCache cache;
    cache.insert("a", MaxBias{1.0});
    cache.insert("b", IfElseInfo{true});
    // Overwrites "a" in its first position, so the order stays a, b; the old 1.0 goes to
    // replaced().
    cache.insert("a", MaxBias{2.0});
    CHECK_EQ(keys_of(cache), std::vector<std::string>{"a", "b"});
    CHECK_EQ(max_bias_of(cache.find("a")), 2.0);
    REQUIRE_EQ(cache.replaced().size(), 1u);
    CHECK_EQ(cache.replaced()[0].key, "a");
    CHECK_EQ(cache.replaced()[0].marker, 0);
    CHECK_EQ(max_bias_of(&cache.replaced()[0].value), 1.0);
    CHECK(cache.find("c") == nullptr);
}

TEST_CASE("merge inserts the other cache's entries in its order") {
    AnalysisCache cache;
    cache.insert("x", MaxBias{1.0});
    cache.insert("y", MaxBias{2.0});
    AnalysisCache other;
    other.insert("z", MaxBias{3.0});
    other.insert("x", MaxBias{4.0});
    other.insert("z", MaxBias{5.0});  // a replacement of the other cache: dropped by the merge
    // Walks z=5.0, then x=4.0: z is new and goes to the end, x is overwritten where it stands, and
    // its old 1.0 becomes the one replacement recorded.
    cache.merge(std::move(other));
    CHECK_EQ(keys_of(cache), std::vector<std::string>{"x", "y", "z"});
    CHECK_EQ(max_bias_of(cache.find("x")), 4.0);
    CHECK_EQ(max_bias_of(cache.find("z")), 5.0);
    REQUIRE_EQ(cache.replaced().size(), 1u);
    CHECK_EQ(cache.replaced()[0].key, "x");
    CHECK_EQ(max_bias_of(&cache.replaced()[0].value), 1.0);
}

TEST_CASE("cache text pads keys to the longest key plus one") {
    AnalysisCache cache;
    // An empty cache gives an empty text, which differs from the nullopt of a failed one.
    CHECK_EQ(cache_text(cache), std::optional<std::string>(""));
    cache.insert("max-bias", MaxBias{7.0});
    CHECK_EQ(cache_text(cache), std::optional<std::string>(" max-bias: MaxBias(val=7.0)"));
    cache.insert("binary-spin", spin_info({{"a", "s_a"}}));
    // "binary-spin" has 11 bytes, so the width is 12 and "max-bias" (8) gets four spaces. Lines
    // are joined by a newline, with none after the last.
    CHECK_EQ(cache_text(cache), std::optional<std::string>(
                                    "    max-bias: " + record_text(MaxBias{7.0}) + "\n binary-spin: " +
                                    record_text(spin_info({{"a", "s_a"}}))));

    // the width counts bytes, the padding characters
    Counted one{"1"};
    Counted two{"2"};
    AnalysisCache wide;
    // This key is two bytes but one character. With a width of 3 it gets two spaces, where padding
    // by bytes would give it one, as "ab" gets.
    wide.insert("\xc3\xa9", foreign(one));
    wide.insert("ab", foreign(two));
    CHECK_EQ(cache_text(wide), std::optional<std::string>("  \xc3\xa9: 1\n ab: 2"));
}

TEST_CASE("a foreign value whose text fails makes no cache text") {
    Counted bad{"", true};
    AnalysisCache cache;
    cache.insert("a", MaxBias{1.0});
    cache.insert("b", foreign(bad));
    // One refusing value voids the whole text, even though the entry before it could be written.
    CHECK_EQ(cache_text(cache), std::nullopt);
}

TEST_CASE("copies of a cache share foreign values by reference") {
    Counted value{"v"};
    {
        AnalysisCache cache;
        cache.insert("k", foreign(value));
        // One reference is the test's own, the other the cache's; moving the temporary into the
        // cache added none.
        CHECK_EQ(value.references, 2);
        AnalysisCache copy = cache;
        CHECK_EQ(value.references, 3);
        const auto* shared = std::get_if<ForeignValue>(copy.find("k"));
        REQUIRE(shared != nullptr);
        CHECK_EQ(shared->object(), &value);
        copy.insert("k", MaxBias{1.0});  // the old value moves to the replaced list
        // The three holders are now the test, the first cache and the replaced list of the copy.
        CHECK_EQ(value.references, 3);
    }
    // Checked outside the block so that both caches, replaced values included, have been destroyed
    // and have released their references.
    CHECK_EQ(value.references, 1);
}

TEST_CASE("record accessors find the records the passes write") {
    Counted object{"o"};
    AnalysisCache cache;
    CHECK(cache.max_bias() == nullptr);
    CHECK(cache.binary_spin_info() == nullptr);
    CHECK(cache.if_else_info() == nullptr);

    cache.insert("max-bias", foreign(object));
    cache.insert("binary-spin", MaxBias{1.0});
    // The right kind of record, but under a key that binary_spin_info() doesn't read.
    cache.insert("binary-spin-info", spin_info({}));
    cache.insert("ie1", IfElseInfo{true});
    cache.insert("if-else-info", MaxBias{2.0});
    // other kinds of value under the keys give nothing
    CHECK(cache.max_bias() == nullptr);
    CHECK(cache.binary_spin_info() == nullptr);

    cache.insert("max-bias", MaxBias{3.0});
    cache.insert("binary-spin", spin_info({{"a", "s_a"}}));
    cache.insert("ie2", IfElseInfo{false});
    // Changes neither answer: max_bias() goes by its key and still gives 3.0, and if_else_info()
    // goes by kind and passes over this last entry.
    cache.insert("later", MaxBias{4.0});
    REQUIRE(cache.max_bias() != nullptr);
    CHECK_EQ(cache.max_bias()->val, 3.0);
    REQUIRE(cache.binary_spin_info() != nullptr);
    CHECK_EQ(cache.binary_spin_info()->map[0], std::pair<std::string_view, std::string_view>("a", "s_a"));
    // the last if/else record in cache order
    REQUIRE(cache.if_else_info() != nullptr);
    CHECK_FALSE(cache.if_else_info()->fulfilled_condition);
    // Had the replacement moved ie1 to the end, the accessor would now give true.
    cache.insert("ie1", IfElseInfo{true});  // replaced in place: still before ie2
    CHECK_FALSE(cache.if_else_info()->fulfilled_condition);
}
