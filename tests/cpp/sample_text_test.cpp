// Sample operations, sample texts and the debug text of results.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "testing.hpp"
#include "core/solution/sample.hpp"
#include "core/solution/sample_text.hpp"
#include "core/solution/solution.hpp"

using namespace orvane;

namespace {

/// Columns with VarIds 0 and 2 (a removed variable between them), names a, c.
Solution gapped() {
    Solution s;
    // Columns store values by row: row 0 reads (1, 0.5) and row 1 reads (0, -1.5).
    s.samples.push_back(SampleColumn(ColElement<std::uint8_t>{VarId(0), {1, 0}}));
    s.samples.push_back(SampleColumn(ColElement<double>{VarId(2), {0.5, -1.5}}));
    s.counts = {1, 1};
    s.n_samples = 2;
    s.variable_names = {"a", "c"};
    return s;
}

}  // namespace

TEST_CASE("a variable selects the column with its own id") {
    const Solution s = gapped();
    const SampleRef row1(s, 1);
    // Positions count columns and ids do not: id 2 sits at position 1, and using the id itself as
    // an index would run past the two columns.
    CHECK_EQ(row1.position_of(VarId(2)), std::optional<std::size_t>(1));
    CHECK_EQ(row1.get(*row1.position_of(VarId(2))), std::optional<SampleValue>(-1.5));
    // Id 1 lies between two existing ids but has no column, so the lookup must report nothing
    // instead of a neighbour.
    CHECK_FALSE(row1.position_of(VarId(1)).has_value());
    // An owned row carries its ids in a list of its own, so the lookup has to give the same answer
    // without a Solution behind it.
    const SampleOwned owned{{"a", "c"}, {SampleValue(std::uint8_t{1}), SampleValue(0.5)}, {VarId(0), VarId(2)}};
    CHECK_EQ(SampleRef(owned).position_of(VarId(2)), std::optional<std::size_t>(1));
    CHECK_EQ(row1.var_ids(), std::vector<VarId>{VarId(0), VarId(2)});
}

TEST_CASE("value reads past short columns and rows are error values") {
    Solution s = gapped();
    std::get<3>(s.samples[1].storage()).data.pop_back();  // column 1 lacks row 1
    const SampleRef row1(s, 1);
    // The row count still says 2, so row 1 is legal while column 1 has no value for it: get
    // answers with an empty optional, and value_at and sample_text turn that into an error value.
    CHECK_FALSE(row1.get(1).has_value());
    CHECK_EQ(row1.value_at(1).error().text, "called `Option::unwrap()` on a `None` value");
    CHECK_EQ(sample_text(row1).error().text, "called `Option::unwrap()` on a `None` value");
    // Row 2 is past both columns. Building the reference already succeeds; the failure shows only
    // when a value is read.
    CHECK_EQ(sample_text(SampleRef(s, 2)).error().text, "called `Option::unwrap()` on a `None` value");
    CHECK_EQ(result_view_debug(s, 2).error().kind, SolutionErrc::internal_panic);
    // A name without a value: the owned form indexes its value list directly, hence a different
    // error text from the column form.
    const SampleOwned owned{{"a"}, {}, {}};
    CHECK_EQ(SampleRef(owned).value_at(0).error().text, "index out of bounds: the len is 0 but the index is 0");
}

TEST_CASE("sample and samples texts wrap at 80 columns") {
    Solution s;
    s.samples.push_back(SampleColumn(ColElement<std::uint8_t>{VarId(0), {0, 1}}));
    s.samples.push_back(SampleColumn(ColElement<std::int64_t>{VarId(1), {-5, -4}}));
    s.samples.push_back(SampleColumn(ColElement<double>{VarId(2), {0.28, -0.42}}));
    s.counts = {3, 1};
    s.n_samples = 2;
    CHECK_EQ(samples_text(s).value(), "{\n  [0, -5, 0.28]: 3,\n  [1, -4, -0.42]: 1,\n}");
    // With no rows the braces still enclose one line that holds just the two-space indent.
    CHECK_EQ(samples_text(Solution{}).value(), "{\n  \n}");

    const SampleOwned empty;
    CHECK_EQ(sample_text(SampleRef(empty)).value(), "[]");
    SampleOwned reals;
    // Whole numbers keep their ".0", very large and very small values switch to an exponent, and
    // negative zero keeps its sign.
    for (double v : {3.0, 1e20, 0.00001, -0.0}) reals.actual.emplace_back(v);
    CHECK_EQ(sample_text(SampleRef(reals)).value(), "[3.0, 1e20, 1e-5, -0.0]");

    SampleOwned zeros;
    zeros.actual.assign(40, SampleValue(std::uint8_t{0}));
    std::string expected = "[0";
    // "[0" takes 2 characters and ", 0" takes 3, so 26 repeats give 2 + 78 = 80 and fill the first
    // line exactly. The other 13 of the 40 values follow on a line that starts with the comma.
    for (int i = 1; i < 27; ++i) expected += ", 0";
    expected += "\n";
    for (int i = 0; i < 13; ++i) expected += ", 0";
    expected += "]";
    CHECK_EQ(sample_text(SampleRef(zeros)).value(), expected);

    // A long row in the samples text continues four spaces in.
    Solution wide;
    // Thirty values of "-7" need 5 + 29 * 4 = 121 characters with the indent and bracket, so the
    // row cannot fit on one line.
    for (std::uint32_t k = 0; k < 30; ++k) wide.samples.push_back(SampleColumn(ColElement<std::int64_t>{VarId(k), {-7}}));
    wide.counts = {12};
    wide.n_samples = 1;
    const std::string text = samples_text(wide).value();
    CHECK_EQ(text.substr(0, 5), "{\n  [");
    // The break comes before a value here, while the single-row text above breaks before a comma.
    CHECK_NE(text.find("\n    -7"), std::string::npos);
    CHECK_EQ(text.substr(text.size() - 10), "-7]: 12,\n}");
}

TEST_CASE("the debug text of an owned result") {
    OwnedResult r;
    r.sample.variable_names = {"x", "y"};
    r.sample.actual = {SampleValue(std::uint8_t{1}), SampleValue(0.5)};
    r.sample.var_indices = {VarId(0), VarId(1)};
    r.obj_value = 2.5;
    // The bounds flags stay unset, so the expected text shows None beside the fields wrapped in
    // Some.
    r.constraint_satisfaction = FlagRow{true};
    r.feasible = true;
    const char* expected =
        "OwnedResult {\n"
        "    sample: SampleOwned {\n"
        "        variable_names: [\n"
        "            \"x\",\n"
        "            \"y\",\n"
        "        ],\n"
        "        actual: [\n"
        "            Binary(\n"
        "                1,\n"
        "            ),\n"
        "            Real(\n"
        "                0.5,\n"
        "            ),\n"
        "        ],\n"
        "        var_indices: [\n"
        "            VarId(\n"
        "                0,\n"
        "            ),\n"
        "            VarId(\n"
        "                1,\n"
        "            ),\n"
        "        ],\n"
        "    },\n"
        "    obj_value: Some(\n"
        "        2.5,\n"
        "    ),\n"
        "    constraint_satisfaction: Some(\n"
        "        [\n"
        "            true,\n"
        "        ],\n"
        "    ),\n"
        "    variable_bounds_satisfaction: None,\n"
        "    feasible: Some(\n"
        "        true,\n"
        "    ),\n"
        "}";
    CHECK_EQ(owned_result_debug(r), expected);
}

TEST_CASE("stored evaluations pick the best row in the IEEE total order") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> objective;
        Sense sense;
        std::optional<std::uint64_t> best;
    };
    // Negative zero sorts below positive zero, a positive NaN above all numbers and a negative NaN
    // below them. Among equal values Max takes the last row (3, 5, 5 gives 2) and Min the first
    // (5, 3, 3 gives 1).
    const Case cases[] = {
        {{0.0, -0.0}, Sense::Min, 1},      {{-0.0, 0.0}, Sense::Max, 1},  {{3, 5, 5}, Sense::Max, 2},
        {{5, 3, 3}, Sense::Min, 1},        {{1.0, nan, 2.0}, Sense::Max, 1}, {{1.0, -nan, 2.0}, Sense::Min, 1},
        {{}, Sense::Min, std::nullopt},
    };
    for (const Case& c : cases) {
        Solution s;
        s.sense = c.sense;
        // A stale index, so that the case without rows proves the evaluation clears it.
        s.best_sample_idx = 7;
        const std::size_t rows = c.objective.size();
        // With two or more rows the second constraint flag and the feasibility are false
        // throughout, yet a best row is still expected: the choice rests on the objective alone.
        s.store_evaluation(c.objective, std::vector<FlagRow>(rows, FlagRow{true, rows < 2}),
                           std::vector<FlagRow>(rows, FlagRow{}), std::vector<bool>(rows, rows < 2));
        CHECK_EQ(s.best_sample_idx, c.best);
        CHECK_EQ(s.feasible->size(), rows);
        if (rows > 1) CHECK_FALSE((*s.feasible)[0]);
    }
}
