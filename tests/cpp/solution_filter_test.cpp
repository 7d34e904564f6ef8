// Statistics, filters and the column edits of solutions, where Python cannot
// build the record (a best row past the rows, short columns, more names than
// columns, a busy environment).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "testing.hpp"
#include "core/environment/environment.hpp"
#include "core/solution/solution.hpp"
#include "core/solution/solution_columns.hpp"
#include "core/solution/solution_filter.hpp"
#include "core/solution/solution_stats.hpp"

using namespace orvane;

namespace {

/// Three rows over a Binary column x and an Integer column n.
Solution three_rows() {
    // The ids 0 and 4 differ from the positions 0 and 1 for the second column, so a test can tell
    // an id that was carried over from one that was renumbered. The counts 1, 2, 3 are distinct,
    // so they identify which rows survive a filter. Optional lists such as obj_values stay unset
    // until a test fills them.
    Solution s;
    s.samples.push_back(SampleColumn(ColElement<std::uint8_t>{VarId(0), {1, 0, 1}}));
    s.samples.push_back(SampleColumn(ColElement<std::int64_t>{VarId(4), {10, 20, 30}}));
    s.counts = {1, 2, 3};
    s.n_samples = 3;
    s.variable_names = {"x", "n"};
    return s;
}

// Copies into a plain vector so that CHECK_EQ can compare against a literal. The column must hold
// 64-bit integers; std::get throws for another element type.
std::vector<std::int64_t> integers(const SampleColumn& c) {
    const auto& data = std::get<ColElement<std::int64_t>>(c.storage()).data;
    return {data.begin(), data.end()};
}

}  // namespace

TEST_CASE("the best row is checked against the rows") {
    Solution s = three_rows();
    // An unset best row is a successful result holding nullopt, not an error.
    CHECK_EQ(checked_best_row(s).value(), std::nullopt);
    s.best_sample_idx = 2;
    CHECK_EQ(checked_best_row(s).value(), std::optional<std::uint64_t>(2));
    // With three rows the last valid index is 2, so 3 is the smallest index that must fail.
    s.best_sample_idx = 3;
    const auto past = checked_best_row(s);
    REQUIRE_FALSE(past);
    CHECK_EQ(past.error().kind, SolutionErrc::index_out_of_range);
    CHECK_EQ(past.error().text, "Index 3 out of bounds");
}

TEST_CASE("statistics pair their list with the counts") {
    Solution s = three_rows();
    // Two values meet three counts, and pairing ends with the shorter list: 2.0 * 1 + 4.0 * 2 =
    // 10, divided by the paired counts 1 + 2 = 3, not by the full total of 6.
    s.obj_values = std::vector<double>{2.0, 4.0};
    CHECK_EQ(expectation_value(s).value(), (2.0 + 8.0) / 3.0);
    s.counts = {1};
    CHECK_EQ(expectation_value(s).value(), 2.0);
    // Without any pair the weights sum to zero, and the result is a NaN value instead of an error.
    s.counts = {};
    CHECK(std::isnan(expectation_value(s).value()));
    // These counts add up to 2^65, which would wrap to 0 in 64 bits. The expected 0.5 is (2^64 +
    // 1) / 2^65 rounded to a double, so neither sum may wrap.
    s.counts = {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(), 2};
    s.feasible = std::vector<bool>{false, true, true};
    CHECK_EQ(feasibility_ratio(s).value(), 0.5);
    // The rows hold one, two and three flags, so the call has to accept rows of unequal length.
    s.constraints = std::vector<FlagRow>{{false}, {true, false}, {false, false, false}};
    CHECK_EQ(highest_constraint_violations(s).value(), std::optional<std::size_t>(1));
}

TEST_CASE("filter by mask: kept rows, lists over their own length, the filter's best row") {
    Solution s = three_rows();
    // One value short on purpose: the mask is applied over the list's own length, so {5.0, 1.0}
    // under {false, true} leaves {1.0}.
    s.obj_values = std::vector<double>{5.0, 1.0};
    s.feasible = std::vector<bool>{false, true, true};
    s.constraints = std::vector<FlagRow>{{true}, {false}, {true}};
    s.best_sample_idx = 0;
    s.timing = Timing{{1, 0}, {2, 0}, 0.5};
    s.sense = Sense::Max;
    std::get<ColElement<std::int64_t>>(s.samples[1].storage()).data.resize(2);  // short column
    const Solution t = filter_by_mask(s, {false, true, true}).value();
    CHECK_EQ(t.n_samples, 2u);
    CHECK_EQ(t.counts, std::vector<std::uint64_t>{2, 3});
    CHECK_EQ(integers(t.samples[1]), std::vector<std::int64_t>{20});
    CHECK_EQ(t.samples[1].varid(), VarId(4));
    CHECK_EQ(*t.obj_values, std::vector<double>{1.0});
    CHECK_EQ(*t.constraints, std::vector<FlagRow>{{false}, {true}});
    CHECK_FALSE(t.raw_energies.has_value());
    // Index 0 counts rows of the filtered solution, where it means source row 1, because the mask
    // dropped source row 0.
    CHECK_EQ(t.best_sample_idx, std::optional<std::uint64_t>(0));
    CHECK(t.timing.has_value());
    CHECK_EQ(t.sense, Sense::Max);
    CHECK_EQ(t.variable_names, s.variable_names);

    // Short lists are tolerated, but the mask itself must have one entry for each row.
    const auto wrong = filter_by_mask(s, {true});
    REQUIRE_FALSE(wrong);
    CHECK_EQ(wrong.error().kind, SolutionErrc::internal_panic);
    CHECK_EQ(wrong.error().text,
             "Filter sample should only be called internally and provide mask with correct len");
}

TEST_CASE("filter rows stops at the first error") {
    const Solution s = three_rows();
    // Records the rows the callback is asked about, which proves that row 2 is not visited after
    // the error at row 1.
    std::vector<std::uint64_t> asked;
    const auto stopped = filter_rows(s, [&](std::uint64_t row) -> std::expected<bool, SolutionError> {
        asked.push_back(row);
        if (row == 1) return std::unexpected(solution_error::computation("ValueError: bad"));
        return true;
    });
    CHECK_EQ(asked, std::vector<std::uint64_t>{0, 1});
    CHECK_EQ(stopped.error().text, "Encountered error in computation: ValueError: bad");
    const auto odd = filter_rows(s, [](std::uint64_t row) -> std::expected<bool, SolutionError> { return row != 1; });
    CHECK_EQ(odd.value().counts, std::vector<std::uint64_t>{1, 3});
}

TEST_CASE("removing a name without a column changes nothing") {
    Solution s = three_rows();
    // The third name has no column behind it: its index 2 equals the number of columns, so removal
    // must fail before the name list is touched.
    s.variable_names = {"x", "n", "ghost"};
    const auto removed = remove_var_by_name(s, "ghost");
    REQUIRE_FALSE(removed);
    CHECK_EQ(removed.error().kind, SolutionErrc::internal_panic);
    CHECK_EQ(removed.error().text, "removal index (is 2) should be < len (is 2)");
    CHECK_EQ(s.variable_names.size(), 3u);
    CHECK_EQ(s.samples.size(), 2u);

    // Removing "x" works first and leaves one column, which moves "ghost" to index 1; hence the
    // different numbers in the error. The solution must still come back with both columns and all
    // three names.
    const std::vector<ColumnVariable> both{std::string("x"), std::string("ghost")};
    const auto all = remove_vars(s, both);
    REQUIRE_FALSE(all);
    CHECK_EQ(all.error().text, "removal index (is 1) should be < len (is 1)");
    CHECK_EQ(s.variable_names, std::vector<std::string>{"x", "n", "ghost"});
    CHECK_EQ(s.samples.size(), 2u);

    REQUIRE(remove_vars(s, std::vector<ColumnVariable>{std::string("n"), std::string("x")}));
    CHECK_EQ(s.variable_names, std::vector<std::string>{"ghost"});
    CHECK(s.samples.empty());
}

TEST_CASE("column edits through a busy environment return the fatal text") {
    const EnvHandle env = Environment::create();
    const VarRef x = add_variable(env, "x", Vtype::Integer, std::nullopt).value();
    Solution s = three_rows();
    // Without a type list, a variable reference reports its own type from the environment, while a
    // bare name falls back to Binary.
    CHECK_EQ(vtypes_of_given_variables(std::vector<ColumnVariable>{x, std::string("y")}, std::nullopt),
             std::vector<Vtype>{Vtype::Integer, Vtype::Binary});
    // A given type list wins over both rules and is not padded: one entry for two variables yields
    // one type.
    CHECK_EQ(vtypes_of_given_variables(std::vector<ColumnVariable>{std::string("y"), x},
                                       std::vector<std::optional<Vtype>>{Vtype::Real}),
             std::vector<Vtype>{Vtype::Real});
    {
        // Keeps a read lock until the end of this block. Column edits that take the variable x
        // then return the lock error instead of waiting, and the block must close before the edits
        // below can succeed.
        const auto held = env.read();
        const std::vector<double> values{1, 2, 3};
        const auto added = add_var(s, x, values, Vtype::Integer);
        REQUIRE_FALSE(added);
        CHECK_EQ(added.error().kind, SolutionErrc::internal_panic);
        CHECK_EQ(added.error().text, kLockWouldBlock);
        CHECK_EQ(remove_var(s, x).error().text, kLockWouldBlock);
    }
    CHECK_FALSE(env.poisoned());
    const std::vector<double> values{1, 2, 3};
    // The same call succeeds once the lock is released, even though the solution already has a
    // column named "x". The new column takes the id of the variable, not one derived from its
    // position.
    REQUIRE(add_var(s, x, values, Vtype::Integer));
    CHECK_EQ(s.variable_names.back(), "x");
    CHECK_EQ(s.samples.back().varid(), x.id);
    CHECK_EQ(integers(s.samples.back()), std::vector<std::int64_t>{1, 2, 3});
}

TEST_CASE("add_vars numbers named columns by the names before them and adds all or nothing") {
    Solution s = three_rows();
    const std::vector<ColumnVariable> vars{std::string("a"), std::string("b")};
    const std::vector<UninitVector<double>> data{{0, 1, 0}, {-1, 1, -1}};
    const std::vector<Vtype> types{Vtype::Binary, Vtype::Spin};
    REQUIRE(add_vars(s, vars, data, types));
    // Two names existed before the call, so "a" gets id 2 and "b" gets id 3; the existing id 4 of
    // "n" plays no part.
    CHECK_EQ(s.samples[2].varid(), VarId(2));
    CHECK_EQ(s.samples[3].varid(), VarId(3));
    CHECK_EQ(s.samples[3].vtype(), Vtype::Spin);
    // The first column is valid and only 999 does not fit Spin, so an unchanged count of four
    // columns shows that the good column was not kept either.
    const std::vector<UninitVector<double>> bad{{0, 1, 0}, {0, 1, 999}};
    CHECK_EQ(add_vars(s, vars, bad, types).error().text, "error when creating sample column");
    CHECK_EQ(s.samples.size(), 4u);
    // The second argument sets how many indices are walked, and the others must cover them: three
    // steps over lengths of 2 fail at index 2, while a surplus in the first argument, as in (3, 1,
    // 1), is accepted.
    CHECK_EQ(check_add_vars_rows(2, 3, 2).error().text, "index out of bounds: the len is 2 but the index is 2");
    CHECK_EQ(check_add_vars_rows(3, 3, 1).error().text, "index out of bounds: the len is 1 but the index is 1");
    CHECK(check_add_vars_rows(3, 1, 1));
}
