// Solutions from rows of unsigned integers, and the sample dicts the dict
// builders read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing.hpp"
#include "core/environment/environment.hpp"
#include "core/solution/sample_dicts.hpp"
#include "core/solution/solution.hpp"

using namespace orvane;

namespace {

/// Binary b, a removed slot, Integer n.
EnvHandle env_with_gap() {
    auto env = Environment::create();
    CHECK(add_variable(env, "b", Vtype::Binary, std::nullopt).has_value());
    const auto gone = add_variable(env, "gone", Vtype::Real, std::nullopt);
    CHECK(add_variable(env, "n", Vtype::Integer, std::nullopt).has_value());
    // Slot 1 stays unused after the removal, so n keeps slot 2. Columns built from this
    // environment carry VarId(0) and VarId(2), while a row still holds just two values.
    remove_variable(env, gone->id);
    return env;
}

}  // namespace

TEST_CASE("u64 rows pair with counts up to the shorter list") {
    const auto env = env_with_gap();
    // Three rows meet two counts, so the third row {1, 1} is dropped. The columns then read {1, 0}
    // for b and {7, 9} for n.
    const auto s = Solution::from_u64_rows({{1, 7}, {0, 9}, {1, 1}}, {4, 5}, std::nullopt, env);
    REQUIRE(s.has_value());
    CHECK_EQ(s->n_samples, 2u);
    CHECK_EQ(s->counts, std::vector<std::uint64_t>{4, 5});
    CHECK_EQ(s->variable_names, std::vector<std::string>{"b", "n"});
    CHECK(s->samples[0] == SampleColumn(ColElement<std::uint8_t>{VarId(0), {1, 0}}));
    CHECK(s->samples[1] == SampleColumn(ColElement<std::int64_t>{VarId(2), {7, 9}}));
    CHECK(s->sense == Sense::Min);
    CHECK_FALSE(s->raw_energies.has_value());
    CHECK_FALSE(s->obj_values.has_value());
    // Here the counts are the longer list: one row is stored and the count 3 goes unused.
    CHECK_EQ(Solution::from_u64_rows({{1, 7}}, {2, 3}, std::nullopt, env)->n_samples, 1u);
}

TEST_CASE("u64 rows refuse values too wide and rows of another length") {
    const auto env = env_with_gap();
    // 256 is one more than a Binary column's std::uint8_t can hold. It sits in the second row, so
    // a fitting first row does not rescue the call.
    const auto wide = Solution::from_u64_rows({{1, 2}, {256, 0}}, {1, 1}, std::nullopt, env);
    REQUIRE_FALSE(wide.has_value());
    CHECK(wide.error().kind == SolutionErrc::sample_incompatible_vtype);
    // An Integer column stores std::int64_t, so a value above INT64_MAX is refused instead of
    // wrapping to a negative number.
    const auto integer = Solution::from_u64_rows({{0, UINT64_MAX}}, {1}, std::nullopt, env);
    CHECK(integer.error().kind == SolutionErrc::sample_incompatible_vtype);
    // A row needs one value per live variable: two here, although three slots were once taken.
    const auto shorter = Solution::from_u64_rows({{1}}, {1}, std::nullopt, env);
    CHECK(shorter.error().kind == SolutionErrc::sample_incorrect_length);
}

TEST_CASE("sample dicts share the shape of like samples") {
    SampleDicts d;
    const auto x = d.intern("x");
    const auto y = d.intern("y");
    CHECK_EQ(d.intern("x"), x);
    // Values go in first; close_sample then ends the sample and ties them to the keys in ids, in
    // the same order.
    const auto sample = [&](std::vector<std::uint32_t> ids, std::vector<double> values) {
        for (const double v : values) d.add_value(v);
        d.close_sample(ids);
    };
    sample({x, y}, {1.0, 2.0});
    sample({x, y}, {3.0, 4.0});
    // The repeated key y is kept, so this shape has three keys and differs from {x, y}.
    sample({y, x, y}, {5.0, 6.0, 7.0});
    sample({}, {});
    REQUIRE_EQ(d.size(), 4u);
    CHECK_EQ(d.shape(0), d.shape(1));
    CHECK_NE(d.shape(1), d.shape(2));
    CHECK_NE(d.shape(2), d.shape(3));
    CHECK_EQ(std::vector<double>(d.values(1).begin(), d.values(1).end()), std::vector<double>{3.0, 4.0});
    const auto third = d.shape_keys(d.shape(2));
    CHECK_EQ(std::vector<std::uint32_t>(third.begin(), third.end()), std::vector<std::uint32_t>{y, x, y});
    CHECK_EQ(std::vector<double>(d.values(2).begin(), d.values(2).end()), std::vector<double>{5.0, 6.0, 7.0});
    CHECK(d.values(3).empty());
    CHECK_EQ(d.name(y), "y");
}

TEST_CASE("dict rows keep the first of equal rows and read energies by sample position") {
    auto env = Environment::create();
    CHECK(add_variable(env, "x", Vtype::Binary, std::nullopt).has_value());
    SampleDicts d;
    const auto x = d.intern("x");
    // Samples 0 and 2 are equal, as are 1 and 5, and 3 and 4. Their counts add up to 1+3=4, 2+6=8
    // and 4+5=9.
    for (const double v : {1.0, 0.0, 1.0, 0.5, 0.5, 0.0}) {
        d.add_value(v);
        d.close_sample(std::vector<std::uint32_t>{x});
    }
    const std::vector<std::uint64_t> counts{1, 2, 3, 4, 5, 6};
    const std::vector<double> energies{10, 20, 30, 40, 50, 60};
    auto s = Solution::from_dicts(d, env, counts, energies, Sense::Max, std::nullopt);
    REQUIRE(s.has_value());
    CHECK_EQ(s->counts, std::vector<std::uint64_t>{4, 8, 9});
    // Each merged row keeps the energy of its first sample, at positions 0, 1 and 3, not at merged
    // row numbers 0, 1 and 2.
    CHECK_EQ(*s->raw_energies, std::vector<double>{10, 20, 40});
    // 0.5 is stored as 0 in the Binary column yet stays a row apart from 0.0, so rows are compared
    // before their values are converted.
    CHECK(s->samples[0] == SampleColumn(ColElement<std::uint8_t>{VarId(0), {1, 0, 0}}));
    CHECK(s->sense == Sense::Max);
    // Sample 3 is the first with 0.5, so it starts a new row and needs energy 3, one past the end
    // of this list.
    const std::vector<double> short_energies{10, 20, 30};
    const auto panicked = Solution::from_dicts(d, env, counts, short_energies, Sense::Min, std::nullopt);
    CHECK_EQ(panicked.error().text, "index out of bounds: the len is 3 but the index is 3");
}

TEST_CASE("dict rows without columns are one row") {
    // Rows of no values are equal: the second is found without comparing
    // bytes that no buffer holds.
    const auto env = Environment::create();
    SampleDicts d;
    for (int i = 0; i < 3; ++i) d.close_sample(std::vector<std::uint32_t>{});
    const std::vector<std::uint64_t> counts{1, 2, 3};
    auto s = Solution::from_dicts(d, env, counts, std::nullopt, Sense::Min, std::nullopt);
    REQUIRE(s.has_value());
    CHECK_EQ(s->n_samples, 1u);
    // The three empty samples merge into one row with count 1+2+3=6.
    CHECK_EQ(s->counts, std::vector<std::uint64_t>{6});
    CHECK(s->samples.empty());
}
