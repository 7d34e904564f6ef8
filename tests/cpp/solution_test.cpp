// The solution record, its typed columns, values and cursors.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "interrupt_support.hpp"
#include "testing.hpp"
#include "core/environment/environment.hpp"
#include "core/solution/sample.hpp"
#include "core/solution/sample_column.hpp"
#include "core/solution/sample_value.hpp"
#include "core/solution/solution.hpp"

using namespace orvane;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The 4 is not a row count: the column starts with size 0, which the push checks rely on when a
// value is refused.
SampleColumn empty_column(Vtype t, std::uint32_t id = 0) { return SampleColumn::empty(VarId(id), t, 4).value(); }

/// Two rows over a Binary, an Integer and a Real column, names x, y, z.
Solution small_solution() {
    // Data is laid out by column, so the rows read (1, -5, 0.25) and (0, 7, -1.5). Energies,
    // objectives, flags and timing stay unset, which lets the tests see whether a call creates
    // them.
    Solution s;
    s.samples.push_back(SampleColumn(ColElement<std::uint8_t>{VarId(0), {1, 0}}));
    s.samples.push_back(SampleColumn(ColElement<std::int64_t>{VarId(1), {-5, 7}}));
    s.samples.push_back(SampleColumn(ColElement<double>{VarId(2), {0.25, -1.5}}));
    s.counts = {3, 1};
    s.n_samples = 2;
    s.variable_names = {"x", "y", "z"};
    return s;
}

}  // namespace

// ---------------------------------------------------------------- pushes

TEST_CASE("pushes take exactly their range, truncating floats toward zero") {
    using Push = std::function<PushResult(SampleColumn&)>;
    // These makers bind a value to one push method. The value is captured by copy because the
    // stored function is called long after the maker has returned.
    const auto f64 = [](double x) -> Push { return [x](SampleColumn& c) { return c.push_f64(x); }; };
    const auto i64 = [](std::int64_t v) -> Push { return [v](SampleColumn& c) { return c.push_i64(v); }; };
    const auto u64 = [](std::uint64_t v) -> Push { return [v](SampleColumn& c) { return c.push_u64(v); }; };
    const auto i8 = [](std::int8_t v) -> Push { return [v](SampleColumn& c) { return c.push_i8(v); }; };
    const auto u8 = [](std::uint8_t v) -> Push { return [v](SampleColumn& c) { return c.push_u8(v); }; };
    // The parameter type picks the alternative inside SampleValue, so comparing with these also
    // checks the stored type: an Integer 1 does not pass for a Binary 1.
    const auto b = [](std::uint8_t v) { return std::optional<SampleValue>(v); };
    const auto s = [](std::int8_t v) { return std::optional<SampleValue>(v); };
    const auto i = [](std::int64_t v) { return std::optional<SampleValue>(v); };
    const auto r = [](double v) { return std::optional<SampleValue>(v); };
    // An empty optional stands for a push that must fail and store nothing.
    const std::optional<SampleValue> refused;
    struct Row {
        const char* what;
        Vtype column;
        Push push;
        std::optional<SampleValue> stored;
    };
    // Floats are truncated before the range check, so 255.9 fits Binary as 255 and -0.5 as 0,
    // while -1.0 and 256.0 do not. Binary takes the full std::uint8_t range, not just 0 and 1. For
    // Integer, -2^63 fits but 2^63 is one too large. Real accepts integers it cannot hold exactly:
    // 2^53+1 is rounded to 2^53, and the largest std::uint64_t to 2^64.
    const std::vector<Row> rows = {
        {"f64 255.9 into Binary", Vtype::Binary, f64(255.9), b(255)},
        {"f64 -0.5 into Binary", Vtype::Binary, f64(-0.5), b(0)},
        {"f64 -1.0 into Binary", Vtype::Binary, f64(-1.0), refused},
        {"f64 256.0 into Binary", Vtype::Binary, f64(256.0), refused},
        {"f64 NaN into Binary", Vtype::Binary, f64(kNaN), refused},
        {"f64 127.99 into Spin", Vtype::Spin, f64(127.99), s(127)},
        {"f64 -128.5 into Spin", Vtype::Spin, f64(-128.5), s(-128)},
        {"f64 -129.0 into Spin", Vtype::Spin, f64(-129.0), refused},
        {"f64 128.0 into Spin", Vtype::Spin, f64(128.0), refused},
        {"f64 5.0 into Spin", Vtype::Spin, f64(5.0), s(5)},
        {"f64 NaN into Spin", Vtype::Spin, f64(kNaN), refused},
        {"f64 -2^63 into Integer", Vtype::Integer, f64(-9223372036854775808.0), i(INT64_MIN)},
        {"f64 2^63 into Integer", Vtype::Integer, f64(9223372036854775808.0), refused},
        {"f64 1.9 into Integer", Vtype::Integer, f64(1.9), i(1)},
        {"f64 -1.9 into Integer", Vtype::Integer, f64(-1.9), i(-1)},
        {"f64 NaN into Integer", Vtype::Integer, f64(kNaN), refused},
        {"f64 -inf into Integer", Vtype::Integer, f64(-kInf), refused},
        {"f64 inf into Real", Vtype::Real, f64(kInf), r(kInf)},
        {"f64 -0.0 into Real", Vtype::Real, f64(-0.0), r(-0.0)},
        {"i64 -1 into Binary", Vtype::Binary, i64(-1), refused},
        {"i64 256 into Binary", Vtype::Binary, i64(256), refused},
        {"i64 0 into Binary", Vtype::Binary, i64(0), b(0)},
        {"i64 255 into Binary", Vtype::Binary, i64(255), b(255)},
        {"i64 -128 into Spin", Vtype::Spin, i64(-128), s(-128)},
        {"i64 127 into Spin", Vtype::Spin, i64(127), s(127)},
        {"i64 128 into Spin", Vtype::Spin, i64(128), refused},
        {"i64 -129 into Spin", Vtype::Spin, i64(-129), refused},
        {"i64 min into Integer", Vtype::Integer, i64(INT64_MIN), i(INT64_MIN)},
        {"i64 2^53+1 into Real", Vtype::Real, i64((std::int64_t{1} << 53) + 1), r(9007199254740992.0)},
        {"u64 127 into Spin", Vtype::Spin, u64(127), s(127)},
        {"u64 128 into Spin", Vtype::Spin, u64(128), refused},
        {"u64 255 into Binary", Vtype::Binary, u64(255), b(255)},
        {"u64 256 into Binary", Vtype::Binary, u64(256), refused},
        {"u64 2^63-1 into Integer", Vtype::Integer, u64(INT64_MAX), i(INT64_MAX)},
        {"u64 2^63 into Integer", Vtype::Integer, u64(std::uint64_t{1} << 63), refused},
        {"u64 max into Real", Vtype::Real, u64(UINT64_MAX), r(18446744073709551616.0)},
        {"i8 -1 into Binary", Vtype::Binary, i8(-1), refused},
        {"i8 0 into Binary", Vtype::Binary, i8(0), b(0)},
        {"i8 -128 into Spin", Vtype::Spin, i8(-128), s(-128)},
        {"i8 -1 into Integer", Vtype::Integer, i8(-1), i(-1)},
        {"i8 -1 into Real", Vtype::Real, i8(-1), r(-1.0)},
        {"u8 255 into Binary", Vtype::Binary, u8(255), b(255)},
        {"u8 127 into Spin", Vtype::Spin, u8(127), s(127)},
        {"u8 128 into Spin", Vtype::Spin, u8(128), refused},
        {"u8 200 into Integer", Vtype::Integer, u8(200), i(200)},
        {"u8 200 into Real", Vtype::Real, u8(200), r(200.0)},
    };
    for (const Row& row : rows) {
        INFO(row.what);
        // A new column for each case keeps an earlier push from affecting the size check or the
        // value read at row 0.
        SampleColumn c = empty_column(row.column);
        const PushResult pushed = row.push(c);
        CHECK_EQ(pushed.has_value(), row.stored.has_value());
        // The size shows that a refused push stored nothing, which the result alone would not
        // prove.
        CHECK_EQ(c.size(), row.stored ? 1u : 0u);
        // Both sides are tested, since reading row 0 of an empty column, or an empty expectation,
        // would hide the real failure behind a second one.
        if (!row.stored || !pushed) continue;
        const SampleValue got = c.read(0).value();
        CHECK(got == *row.stored);
        // 0.0 == -0.0 holds for doubles, so the sign bit is compared separately to show that -0.0
        // survives the push.
        if (std::holds_alternative<double>(got))
            CHECK_EQ(std::signbit(std::get<double>(got)), std::signbit(std::get<double>(*row.stored)));
    }
    // NaN is unequal to itself and would fail the table's comparison, so it is checked here with
    // isnan.
    SampleColumn real = empty_column(Vtype::Real);
    CHECK(real.push_f64(kNaN).has_value());
    CHECK(std::isnan(std::get<double>(real.read(0).value())));
}

TEST_CASE("a failed row push leaves the record as it was") {
    Solution s = small_solution();
    // The clone is the reference for the whole record; comparing with it covers fields not checked
    // one by one below.
    const Solution before = s.clone();

    // Two values for three columns: the row is refused for its length, whether or not the values
    // would fit.
    const auto short_row = s.push_row(std::vector<double>{1.0, 2.0}, 1);
    REQUIRE(!short_row.has_value());
    CHECK_EQ(short_row.error().kind, SolutionErrc::sample_incorrect_length);
    CHECK_EQ(short_row.error().text, "sample length is different from the number of variables in the environment");
    // A row that is too long is refused too, so the lengths must match exactly.
    CHECK(!s.push_row_with_energy(std::vector<double>{1.0, 2.0, 3.0, 4.0}, 1, 0.5).has_value());

    // the Integer column refuses after the Binary one took its value
    const auto misfit = s.push_row_with_energy(std::vector<double>{1.0, 1e300, 3.0}, 1, 0.5);
    REQUIRE(!misfit.has_value());
    CHECK_EQ(misfit.error().kind, SolutionErrc::sample_incompatible_vtype);
    CHECK_EQ(misfit.error().text, "sample contains variable assignments incompatible with the model's variable types.");

    CHECK(s.eq(before));
    CHECK_EQ(s.n_samples, 2u);
    CHECK_EQ(s.counts.size(), 2u);
    // The Binary column had already grown to three entries when 1e300 was refused, so its new
    // entry must be taken back. Otherwise the columns would differ in length.
    CHECK_EQ(s.samples[0].size(), 2u);
    // The energy list must not come into being through a failed push, since an empty list and no
    // list are different states.
    CHECK(!s.raw_energies.has_value());
}

TEST_CASE("row pushes append values, count and energy") {
    Solution s = small_solution();
    // -3.9 is truncated toward zero and lands in the Integer column as -3, not -4.
    REQUIRE(s.push_row_with_energy(std::vector<double>{1.0, -3.9, 0.5}, 4, -2.0).has_value());
    CHECK_EQ(s.n_samples, 3u);
    CHECK(s.counts == std::vector<std::uint64_t>{3, 1, 4});
    CHECK(s.raw_energies == std::vector<double>{-2.0});  // created with its first energy
    // The first argument is the column and the second the row: column 1, row 2 is the value just
    // pushed.
    CHECK(s.value(1, 2).value() == SampleValue(std::int64_t{-3}));
    REQUIRE(s.push_row(std::vector<double>{0.0, 0.0, 0.0}, 1).has_value());
    CHECK_EQ(s.raw_energies->size(), 1u);  // push_row leaves the energies alone
    CHECK_EQ(s.n_samples, 4u);
}

// ---------------------------------------------------------------- building and queries

TEST_CASE("environment columns keep slot numbers across removed slots") {
    auto env = Environment::create();
    add_variable(env, "a", Vtype::Binary, std::nullopt).value();
    const VarRef b = add_variable(env, "b", Vtype::Integer, std::nullopt).value();
    add_variable(env, "c", Vtype::Real, std::nullopt).value();
    // b held slot 1. The columns for a and c must keep ids 0 and 2, since renumbering c to 1 would
    // point it at the wrong variable.
    remove_variable(env, b.id);

    Solution s;
    // This adds one column per live variable but no names; filling variable_names is left to the
    // caller.
    s.add_env_columns(env, 8);
    REQUIRE_EQ(s.samples.size(), 2u);
    CHECK_EQ(index_of(s.samples[0].varid()), 0u);
    CHECK_EQ(index_of(s.samples[1].varid()), 2u);
    CHECK_EQ(s.samples[0].vtype(), Vtype::Binary);
    CHECK_EQ(s.samples[1].vtype(), Vtype::Real);
    CHECK(s.variable_names.empty());
    // The lock taken to read the variables is given back before the call returns.
    CHECK(!env.locked());

    // A Ghost variable has no column type, so the call leaves the list at two columns.
    s.add_empty_column(VarId(9), Vtype::Ghost, 8);
    CHECK_EQ(s.samples.size(), 2u);

    // the environment is try-locked: a held lock is fatal
    const auto held = env.write();
    // The guard above has to stay alive until here. Waiting for a lock held by the same thread
    // would never end, so the call panics at once.
    CHECK_PANICS(s.add_env_columns(env, 1));
}

TEST_CASE("names map to their positions, a later duplicate winning") {
    Solution s;
    // "a" stands at positions 0 and 2. The map has one entry for it, and position 2 replaces 0.
    s.variable_names = {"a", "b", "a"};
    const auto map = s.names_to_varids();
    CHECK_EQ(map.size(), 2u);
    // The ids are positions in the name list. They are not read from the columns, as this solution
    // has none.
    CHECK_EQ(index_of(map.at("a")), 2u);
    CHECK_EQ(index_of(map.at("b")), 1u);
}

TEST_CASE("equality ignores the sense and compares floats as floats") {
    const Solution a = small_solution();
    Solution max = a.clone();
    // Two solutions that differ in nothing but their sense count as equal, so code that cares
    // about the sense has to compare it on its own.
    max.sense = Sense::Max;
    CHECK(a.eq(max));

    Solution with_nan = a.clone();
    std::get<ColElement<double>>(with_nan.samples[2].storage()).data[0] = kNaN;
    // A solution holding NaN is unequal even to its own clone. An equality that compared bytes
    // would call them equal.
    CHECK(!with_nan.eq(with_nan.clone()));

    Solution nan_objective = a.clone();
    nan_objective.obj_values = std::vector<double>{kNaN, 1.0};
    // The objective list follows the same float rule as the Real columns, although it sits inside
    // an optional.
    CHECK(!nan_objective.eq(nan_objective.clone()));

    Solution zeros = a.clone();
    zeros.obj_values = std::vector<double>{0.0, 1.0};
    Solution negative_zeros = a.clone();
    negative_zeros.obj_values = std::vector<double>{-0.0, 1.0};
    // The reverse case: 0.0 and -0.0 differ in their bits but are equal as floats.
    CHECK(zeros.eq(negative_zeros));

    // one change per field breaks equality
    const std::vector<std::function<void(Solution&)>> changes = {
        [](Solution& s) { s.samples[0] = SampleColumn(ColElement<std::uint8_t>{VarId(5), {1, 0}}); },
        [](Solution& s) { s.samples[0] = SampleColumn(ColElement<std::int8_t>{VarId(0), {1, 0}}); },
        [](Solution& s) { s.counts[1] = 2; },
        [](Solution& s) { s.obj_values = std::vector<double>{}; },
        [](Solution& s) { s.raw_energies = std::vector<double>{1.0, 2.0}; },
        [](Solution& s) { s.constraints = std::vector<FlagRow>{{true}, {false}}; },
        [](Solution& s) { s.variable_bounds = std::vector<FlagRow>{}; },
        [](Solution& s) { s.feasible = std::vector<bool>{true, true}; },
        [](Solution& s) { s.best_sample_idx = 0; },
        [](Solution& s) { s.timing = Timing{}; },
        [](Solution& s) { s.n_samples = 3; },
        [](Solution& s) { s.variable_names[2] += "w"; },
    };
    // Each change starts from a new clone, so a difference can come from one field alone. The
    // second keeps the numbers 1 and 0 but stores them as Spin, so the column type counts. Two
    // others set an empty list where there was none, and these are different too.
    for (std::size_t k = 0; k < changes.size(); ++k) {
        INFO("change " << k);
        Solution changed = a.clone();
        changes[k](changed);
        CHECK(!a.eq(changed));
        // Both directions are checked because a comparison that walks just the left side's entries
        // could miss extra ones on the right.
        CHECK(!changed.eq(a));
    }
}

TEST_CASE("a clone shares nothing with its source") {
    Solution a = small_solution();
    // Nested lists and optionals are filled so that a shallow copy would show: the changes below
    // reach into a column, an inner flag row and the timing.
    a.constraints = std::vector<FlagRow>{{true, false}, {true, true}};
    a.timing = Timing{{1, 0}, {2, 0}, 0.5};
    const Solution copy = a.clone();
    a.samples[0].push_u8(1).value();
    (*a.constraints)[0][1] = true;
    a.timing->qpu = 1.0;
    // The push grew the source's column to three entries, and the clone still has two.
    CHECK_EQ(copy.samples[0].size(), 2u);
    CHECK_EQ((*copy.constraints)[0][1], false);
    CHECK_EQ(copy.timing->qpu.value(), 0.5);
}

TEST_CASE("an interruptible clone copies what a copy does, or nothing when stopped") {
    // Lists of more than one run of entries, every field set.
    constexpr std::uint64_t rows = 5000;
    // Every field differs from its default, so one that the clone forgot would show in the
    // comparison, apart from the sense, which is checked by itself.
    Solution a;
    a.samples.push_back(SampleColumn(ColElement<std::uint8_t>{VarId(0), orvane::UninitVector<std::uint8_t>(rows, 1)}));
    a.samples.push_back(SampleColumn(ColElement<double>{VarId(4), orvane::UninitVector<double>(rows, -0.5)}));
    a.counts.assign(rows, 2);
    a.raw_energies = std::vector<double>(rows, 1.5);
    a.obj_values = std::vector<double>(rows, -2.0);
    a.constraints = std::vector<FlagRow>(rows, FlagRow{true, false});
    a.variable_bounds = std::vector<FlagRow>(rows, FlagRow{false});
    a.feasible = std::vector<bool>(rows, true);
    a.best_sample_idx = 7;
    a.timing = Timing{{1, 0}, {2, 5}, 0.5};
    a.n_samples = rows;
    a.variable_names = {"x", "y"};
    a.sense = Sense::Max;
    // The ordinary copy is the reference that the interruptible clone must match.
    const Solution copy = a;
    std::optional<Solution> cloned;
    // The first callable reports how an attempt ended: false for a stopped clone and true for a
    // finished one. Each attempt starts again from a, which works only if a stopped clone leaves
    // its source as it was.
    const int checks = interrupt_support::stop_at_each_check(
        [&] {
            auto c = a.clone_interruptibly();
            if (!c) {
                // A stop is an error of its own kind, which callers can tell from a real failure.
                CHECK(c.error().kind == SolutionErrc::interrupted);
                return false;
            }
            // The result is moved out of the lambda because the comparisons follow after the last
            // attempt.
            cloned.emplace(std::move(*c));
            return true;
        },
        [] { return true; });
    // A single check at the start would not do: the long lists need checks while they are being
    // copied, so that a stop takes effect soon.
    CHECK(checks > 10);
    CHECK(cloned->eq(copy));
    // The source still equals the copy taken before the attempts, so stopping and resuming did not
    // change it.
    CHECK(copy.eq(a));
    // Equality ignores the sense, so the comparisons above would not notice if it were lost.
    CHECK(cloned->sense == Sense::Max);
    CHECK(copy.sense == Sense::Max);
}

// ---------------------------------------------------------------- cursors and checked reads

TEST_CASE("sample cursors end with the end marker and keep returning it") {
    const Solution s = small_solution();
    // The caller owns the cursor position and the function moves it, so several walks over one
    // solution do not disturb each other.
    std::size_t k = 0;
    std::vector<SampleValue> row;
    // Row 1 is read across the columns: 0, 7 and -1.5 while k goes from 0 to 3. At 3 there is no
    // column left and the end marker stops the loop.
    for (SampleValue v = next_value(s, 1, k).value(); !is_end(v); v = next_value(s, 1, k).value()) row.push_back(v);
    CHECK(row == std::vector<SampleValue>{std::uint8_t{0}, std::int64_t{7}, -1.5});
    CHECK_EQ(k, 3u);
    CHECK(is_end(next_value(s, 1, k).value()));
    // The position stays at 3 after the end. If it kept growing, repeated calls at the end would
    // move it ever further from the column count.
    CHECK_EQ(k, 3u);

    // The braces give names, values and ids, in that order. The walk uses the values, and its
    // result needs no unwrapping, unlike the one over a solution.
    const SampleOwned owned{{"a", "b"}, {std::int8_t{-1}, 2.5}, {VarId(0), VarId(1)}};
    std::size_t j = 0;
    CHECK(next_value(owned, j) == SampleValue(std::int8_t{-1}));
    CHECK(next_value(owned, j) == SampleValue(2.5));
    CHECK(is_end(next_value(owned, j)));
    CHECK(is_end(next_value(owned, j)));
    CHECK_EQ(j, 2u);
}

TEST_CASE("the row cursor lists every row, then nothing") {
    const Solution s = small_solution();
    std::uint64_t r = 0;
    // The same buffer serves each row, so the call has to replace its contents, not append to
    // them. Storing a row means copying the buffer before the next call.
    std::vector<SampleValue> values;
    std::vector<std::vector<SampleValue>> rows;
    while (s.next_row_values(r, values).value()) rows.push_back(values);
    CHECK(rows == std::vector<std::vector<SampleValue>>{{std::uint8_t{1}, std::int64_t{-5}, 0.25},
                                                        {std::uint8_t{0}, std::int64_t{7}, -1.5}});
    // r ends at the number of rows, and a further call returns false without moving it.
    CHECK_EQ(r, 2u);
    CHECK(!s.next_row_values(r, values).value());
    CHECK_EQ(r, 2u);
}

TEST_CASE("reads past short lists are error values and leave the handle usable") {
    Solution built = small_solution();
    // From here the lists are made shorter than n_samples, which stays 2: row 1 has no objective,
    // no constraints, no feasibility and no value in column 1, and column 2 has no name.
    built.obj_values = std::vector<double>{1.0};
    built.constraints = std::vector<FlagRow>{{true}};
    built.feasible = std::vector<bool>{true};
    built.samples[1] = SampleColumn(ColElement<std::int64_t>{VarId(1), {-5}});
    built.variable_names.pop_back();
    const auto handle = SolutionHandle::make(std::move(built));

    // Checks the error kind and passes on the text, so each case below covers both in one line.
    const auto index_text = [](const SolutionError& e) {
        CHECK_EQ(e.kind, SolutionErrc::internal_panic);
        return e.text;
    };
    {
        // The read guard lives in this inner block, so it is gone before the handle is checked and
        // read again.
        const auto s = handle.read();
        CHECK_EQ(Solution::entry(*s->obj_values, 0).value(), 1.0);
        CHECK_EQ(index_text(Solution::entry(*s->obj_values, 1).error()),
                 "index out of bounds: the len is 1 but the index is 1");
        CHECK_EQ(Solution::entry(*s->feasible, 0).value(), true);
        // The message gives the index asked for, 5, and not the first missing one.
        CHECK_EQ(index_text(Solution::entry(*s->feasible, 5).error()),
                 "index out of bounds: the len is 1 but the index is 5");
        CHECK_EQ(index_text(Solution::flag_row(*s->constraints, 1).error()),
                 "index out of bounds: the len is 1 but the index is 1");
        // Rows 0 and 1 exist, so 2 is the first that fails. The row check has a message of its
        // own, without the length or the index.
        CHECK_EQ(index_text(s->check_row(2).error()), "called `Option::unwrap()` on a `None` value");
        CHECK(s->check_row(1).has_value());
        CHECK_EQ(index_text(s->column(3).error()), "index out of bounds: the len is 3 but the index is 3");
        // Column 1 exists but was cut to one entry, so the failure is reported by the column's own
        // length and not by the solution's row count.
        CHECK_EQ(index_text(s->value(1, 1).error()), "index out of bounds: the len is 1 but the index is 1");
        CHECK_EQ(index_text(s->name(2).error()), "index out of bounds: the len is 2 but the index is 2");
        CHECK_EQ(*s->name(1).value(), "y");
        // The arguments are the actual and the needed length. With one entry where three are
        // needed, the first missing index is 1, and that is the one reported.
        CHECK_EQ(index_text(Solution::check_length(1, 3).error()),
                 "index out of bounds: the len is 1 but the index is 1");
        CHECK(Solution::check_length(3, 3).has_value());
        // Ids have 32 bits, so UINT32_MAX is the last position with an id. The sum is made in
        // std::size_t because in 32 bits it would wrap to 0 and look valid.
        CHECK_EQ(index_text(Solution::position_id(std::size_t{UINT32_MAX} + 1).error()),
                 "value out of range for Index");
        CHECK_EQ(index_of(Solution::position_id(UINT32_MAX).value()), UINT32_MAX);

        // Row 1 has a Binary value but no Integer one, so the cursor fails partway through the
        // row.
        std::uint64_t r = 1;
        std::vector<SampleValue> values;
        CHECK_EQ(index_text(s->next_row_values(r, values).error()),
                 "index out of bounds: the len is 1 but the index is 1");
        // A failed step leaves the cursor on the row it could not read, not past it.
        CHECK_EQ(r, 1u);
        // The column cursor behaves the same way: column 1 has no row 1, so the call fails and k
        // stays where it was.
        std::size_t k = 1;
        CHECK(!next_value(*s, 1, k).has_value());
        CHECK_EQ(k, 1u);
    }
    // A panic under a lock would poison the handle. These failures travel as values, so the handle
    // stays usable for the read that follows.
    CHECK(!handle.poisoned());
    CHECK_EQ(handle.read()->n_samples, 2u);
}

// ---------------------------------------------------------------- texts

TEST_CASE("value texts") {
    struct Row {
        SampleValue value;
        std::string text;
        std::string debug;
    };
    // Doubles keep a ".0" when whole. They switch to an exponent at 1e16 and again below 0.0001,
    // so 0.00001 becomes 1e-5. The debug text wraps the same number in the name of its variable
    // type.
    const std::vector<Row> rows = {
        {1.0, "1.0", "Real(1.0)"},
        {1e16, "1e16", "Real(1e16)"},
        {0.0001, "0.0001", "Real(0.0001)"},
        {0.00001, "1e-5", "Real(1e-5)"},
        {-2.25, "-2.25", "Real(-2.25)"},
        {std::int8_t{-1}, "-1", "Spin(-1)"},
        {std::uint8_t{255}, "255", "Binary(255)"},
        {std::int64_t{INT64_MIN}, "-9223372036854775808", "Integer(-9223372036854775808)"},
    };
    for (const Row& row : rows) {
        CHECK_EQ(value_text(row.value), row.text);
        std::string out;
        // The false asks for the compact form on one line; the record test further down passes
        // true for the indented one.
        text::DebugWriter w(out, false);
        write_debug(w, row.value);
        CHECK_EQ(out, row.debug);
    }
    // The end marker is a signal and has no text. Asking for one is a caller's mistake and panics,
    // so loops must test is_end first.
    CHECK_PANICS(value_text(SampleEnd{}));
}

TEST_CASE("debug texts of columns and of the record") {
    // Builds the one-line debug text of a column, so the cases below differ just in the data.
    const auto compact = [](const SampleColumn& c) {
        return text::debug_text(false, [&](text::DebugWriter& w) { write_debug(w, c); });
    };
    CHECK_EQ(compact(SampleColumn(ColElement<std::uint8_t>{VarId(0), {1, 0}})),
             "Binary(ColElement { varid: VarId(0), data: [1, 0] })");
    CHECK_EQ(compact(SampleColumn(ColElement<std::int8_t>{VarId(4), {-1}})),
             "Spin(ColElement { varid: VarId(4), data: [-1] })");
    CHECK_EQ(compact(SampleColumn(ColElement<double>{VarId(1), {2.0, 1e-7}})),
             "Real(ColElement { varid: VarId(1), data: [2.0, 1e-7] })");
    // A column without entries still prints its type and id, with an empty list.
    CHECK_EQ(compact(SampleColumn(ColElement<std::int64_t>{VarId(2), {}})),
             "Integer(ColElement { varid: VarId(2), data: [] })");

    Solution one;
    one.samples.push_back(SampleColumn(ColElement<std::uint8_t>{VarId(0), {1}}));
    one.counts = {1};
    one.n_samples = 1;
    one.variable_names = {"x"};
    // Unset optionals print as None, and names are put in quotes, unlike in solution_repr.
    CHECK_EQ(solution_debug(one, false),
             "Solution { samples: [Binary(ColElement { varid: VarId(0), data: [1] })], counts: [1], raw_energies: "
             "None, obj_values: None, constraints: None, variable_bounds: None, feasible: None, best_sample_idx: "
             "None, timing: None, n_samples: 1, variable_names: [\"x\"], sense: Min }");

    // Starting from a clone keeps the column, the count and the row number of the small record;
    // the lines below set further fields, and raw_energies stays None.
    Solution full = one.clone();
    full.obj_values = std::vector<double>{-3.0};
    full.constraints = std::vector<FlagRow>{{true, false}};
    // One row without flags: even the indented form writes it as [] on a single line.
    full.variable_bounds = std::vector<FlagRow>{{}};
    full.feasible = std::vector<bool>{false};
    full.best_sample_idx = 0;
    // The timing is present while its QPU time is not, so None appears inside a Some.
    full.timing = Timing{{1, 0}, {2, 5}, std::nullopt};
    // The quotes inside the name must come out escaped, or the text would seem to end early.
    full.variable_names = {"a \"b\""};
    full.sense = Sense::Max;
    // Each level is indented by four spaces and each entry ends with a comma, including the last.
    // A Some opens a level of its own, so a flag sits three levels below its field.
    CHECK_EQ(solution_debug(full, true),
             "Solution {\n"
             "    samples: [\n"
             "        Binary(\n"
             "            ColElement {\n"
             "                varid: VarId(\n"
             "                    0,\n"
             "                ),\n"
             "                data: [\n"
             "                    1,\n"
             "                ],\n"
             "            },\n"
             "        ),\n"
             "    ],\n"
             "    counts: [\n"
             "        1,\n"
             "    ],\n"
             "    raw_energies: None,\n"
             "    obj_values: Some(\n"
             "        [\n"
             "            -3.0,\n"
             "        ],\n"
             "    ),\n"
             "    constraints: Some(\n"
             "        [\n"
             "            [\n"
             "                true,\n"
             "                false,\n"
             "            ],\n"
             "        ],\n"
             "    ),\n"
             "    variable_bounds: Some(\n"
             "        [\n"
             "            [],\n"
             "        ],\n"
             "    ),\n"
             "    feasible: Some(\n"
             "        [\n"
             "            false,\n"
             "        ],\n"
             "    ),\n"
             "    best_sample_idx: Some(\n"
             "        0,\n"
             "    ),\n"
             "    timing: Some(\n"
             "        Timing {\n"
             "            start: SystemTime {\n"
             "                tv_sec: 1,\n"
             "                tv_nsec: 0,\n"
             "            },\n"
             "            end: SystemTime {\n"
             "                tv_sec: 2,\n"
             "                tv_nsec: 5,\n"
             "            },\n"
             "            qpu: None,\n"
             "        },\n"
             "    ),\n"
             "    n_samples: 1,\n"
             "    variable_names: [\n"
             "        \"a \\\"b\\\"\",\n"
             "    ],\n"
             "    sense: Max,\n"
             "}");
}
