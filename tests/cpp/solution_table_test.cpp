// The cells, the print order, the tables and the representation of solutions.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "testing.hpp"
#include "core/solution/print_order.hpp"
#include "core/solution/solution.hpp"
#include "core/solution/solution_repr.hpp"
#include "core/solution/solution_table.hpp"
#include "core/solution/table_cells.hpp"

using namespace orvane;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// The error text expected from cells and padding whose width cannot be used.
const char* kFormatting = "Formatting argument out of range";

// Folds a cell and its failure into one string, so a single comparison covers both and a mismatch
// shows the error text. The prefix keeps an error from passing for a cell.
std::string cell_or_error(const std::expected<std::string, SolutionError>& cell) {
    return cell ? *cell : "error: " + cell.error().text;
}

/// Solution B of the table examples: four rows over six columns, sense Max.
Solution solution_b() {
    Solution s;
    s.samples.push_back(SampleColumn(ColElement<std::uint8_t>{VarId(0), {1, 0, 1, 1}}));
    s.samples.push_back(SampleColumn(ColElement<std::uint8_t>{VarId(1), {0, 0, 1, 1}}));
    s.samples.push_back(SampleColumn(ColElement<std::int8_t>{VarId(2), {1, -1, 1, -1}}));
    s.samples.push_back(SampleColumn(ColElement<std::int64_t>{VarId(3), {10, 200, 3000, 40000}}));
    s.samples.push_back(SampleColumn(ColElement<double>{VarId(4), {0.5, 1.25, -3.0, 100.0}}));
    s.samples.push_back(SampleColumn(ColElement<std::uint8_t>{VarId(5), {1, 1, 1, 0}}));
    s.counts = {5, 1, 2, 2};
    // Rows 0 and 1 tie at 1.0, so the printed tables also depend on how ties are broken: row 1
    // comes out before row 0.
    s.obj_values = std::vector<double>{1.0, 1.0, 3.0, -2.0};
    s.raw_energies = std::vector<double>{0.1, 0.2, 0.3, 0.4};
    s.n_samples = 4;
    s.variable_names = {"a", "b", "c", "d", "e", "f"};
    s.sense = Sense::Max;
    // The end lies one second and 500'000'000 nanoseconds after the start, which the footer prints
    // as 1.5s.
    s.timing = Timing{{1'714'564'800, 0}, {1'714'564'801, 500'000'000}, 0.002};
    return s;
}

// Both limits are smaller than solution B needs, so each layout has to cut rows and columns and
// mark the cuts with "...".
PrintOptions narrow(PrintLayout layout) {
    PrintOptions o;
    o.layout = layout;
    o.max_line_length = 30;
    o.max_lines = 3;
    return o;
}

}  // namespace

TEST_CASE("float cells: fixed, trimmed, scientific, non-finite, ties to even") {
    struct Case {
        double x;
        std::uint64_t width;
        const char* text;
    };
    // 0.125 and 0.375 are exact in binary and therefore true ties: they go to the even digits 0.12
    // and 0.38. Negative zero keeps its sign, as does -2e-9 once rounded to zero. The width is no
    // upper limit for scientific text: 1e300 at width 6 takes eight characters. Zero trimming
    // leaves that form alone, so 1.00e300 keeps its zeros.
    const Case cases[] = {
        {0.25, 5, "0.25"},     {2.0, 5, "2.0"},      {-1.5, 5, "-1.5"},     {123.456, 5, "123.5"},
        {1234.5, 5, "1.2e3"},  {1e-7, 5, "0.0"},     {kNaN, 5, "  NaN"},    {-kInf, 5, " -inf"},
        {kInf, 5, "  inf"},    {1e6, 5, "1.0e6"},    {-0.0, 5, "-0.0"},     {-0.4, 5, "-0.4"},
        {99.96, 5, "100.0"},   {9.96, 5, " 9.96"},   {0.125, 4, "0.12"},    {0.375, 4, "0.38"},
        {2.5, 3, "2.5"},       {8.5, 3, "8.5"},        {12345.0, 4, " 1e4"},  {-12345.0, 4, "-1e4"},
        {1e300, 6, "1.00e300"}, {kNaN, 4, " NaN"},    {-kInf, 4, "-inf"},    {0.5, 3, "0.5"},
        {100.0, 8, "100.0"},   {-2e-9, 6, "-0.0"},   {1e22, 7, "1.000e22"}, {9.96, 4, "10.0"}, {9.5, 4, " 9.5"},
    };
    for (const Case& c : cases) {
        INFO(c.x, " at width ", c.width);
        CHECK_EQ(cell_or_error(table::format_float_cell(c.x, c.width)), c.text);
    }
}

TEST_CASE("float cells too narrow or too wide fail") {
    // Widths 1 and 2 fail for NaN and zero as well as for an ordinary fraction, so no kind of
    // value escapes the lower limit.
    for (const double x : {0.5, 0.0, kNaN})
        for (const std::uint64_t width : {1u, 2u}) CHECK_EQ(cell_or_error(table::format_float_cell(x, width)),
                                                             std::string("error: ") + kFormatting);
    // The texts 12.0 and -0.4 have four characters, the minus sign included. Width 3 is an error
    // here, not a cell that runs over.
    CHECK_EQ(cell_or_error(table::format_float_cell(12.0, 3)), std::string("error: ") + kFormatting);
    CHECK_EQ(cell_or_error(table::format_float_cell(-0.4, 3)), std::string("error: ") + kFormatting);
    CHECK_EQ(cell_or_error(table::format_float_cell(9.5, 3)), std::string("error: ") + kFormatting);  // "10"
    CHECK_EQ(cell_or_error(table::format_float_cell(0.5, 65536)), std::string("error: ") + kFormatting);
    // 65535 is the largest width accepted. The trimmed zeros are not replaced by spaces, so the
    // cell may be far shorter than its width.
    const auto widest = table::format_float_cell(0.5, 65535);
    REQUIRE(widest);
    CHECK_EQ(widest->size(), 3u);  // "0.5" once its zeros are trimmed
    CHECK_EQ(table::format_float_cell(0.5, 65536).error().kind, SolutionErrc::internal_panic);
}

TEST_CASE("integer and count cells") {
    struct Case {
        std::int64_t v;
        std::uint64_t width;
        const char* text;
    };
    // A number that fits is written plainly and without padding, which is why 1000 passes even at
    // width 65536. The sign counts: -1234 fills five characters, while -12345 needs six and turns
    // scientific. That form keeps all significant digits even when it overruns, and is padded when
    // short. The smallest std::int64_t has a magnitude that its own type cannot hold, so plain
    // negation would overflow.
    const Case cases[] = {
        {12345, 5, "12345"},     {123456, 5, "1.23456e5"}, {1000000, 5, "  1e6"},      {-1000000, 5, " -1e6"},
        {-1234, 5, "-1234"},     {-12345, 5, "-1.2345e4"}, {10, 1, "1e1"},             {7, 1, "7"},
        {0, 1, "0"},             {1200, 3, "1.2e3"},       {1000, 65536, "1000"},
        {std::numeric_limits<std::int64_t>::min(), 5, "-9.223372036854775808e18"},
    };
    for (const Case& c : cases) {
        INFO(c.v, " at width ", c.width);
        CHECK_EQ(cell_or_error(table::format_int_cell(c.v, c.width)), c.text);
    }
    // The largest count lies above the std::int64_t range, so counts must not pass through the
    // signed type on their way to text.
    CHECK_EQ(cell_or_error(table::format_count_cell(std::numeric_limits<std::uint64_t>::max(), 5)),
             "1.8446744073709551615e19");
    CHECK_EQ(cell_or_error(table::format_count_cell(1000000, 5)), "  1e6");
    CHECK_EQ(cell_or_error(table::format_count_cell(2, 5)), "2");
}

TEST_CASE("padding and cutting count characters") {
    // In UTF-8 "ä" takes two bytes, so "äb" is three bytes but two characters. Padding by bytes
    // would add one space instead of two.
    CHECK_EQ(cell_or_error(table::padded("äb", 4)), "  äb");
    CHECK_EQ(cell_or_error(table::padded("│", 2)), " │");
    // Padding never cuts: text longer than the width comes back whole.
    CHECK_EQ(cell_or_error(table::padded("long", 2)), "long");
    CHECK_EQ(cell_or_error(table::padded("x", 65536)), std::string("error: ") + kFormatting);
    CHECK_EQ(table::cut_chars("äöüx", 2), "äö");
    CHECK_EQ(table::cut_chars("ab", 5), "ab");
    CHECK_EQ(table::cut_chars("\xff\xfe" "ab", 3), "\xff\xfe" "a");  // an ill-formed byte counts as one
    // One digit stays after the point, so 2.000 becomes 2.0 and still reads as a float.
    std::string t = "2.000";
    table::trim_float_zeros(t);
    CHECK_EQ(t, "2.0");
    // The zeros of "100" belong to the integer and those of "1.0e10" to the exponent; removing
    // either would change the number.
    const std::pair<const char*, const char*> trims[] = {
        {"  1.500", "  1.5"}, {"1e5", "1e5"}, {"100", "100"}, {"1.0e10", "1.0e10"}};
    for (const auto& [in, out] : trims) {
        std::string text = in;
        table::trim_float_zeros(text);
        CHECK_EQ(text, out);
    }
}

TEST_CASE("the first rows of the print order are those of the full sort") {
    Solution s;
    s.n_samples = 300;
    // The single column is all zeros, so the order has to come from the objective, the feasibility
    // and the counts.
    s.samples.push_back(SampleColumn(ColElement<std::uint8_t>{VarId(0), UninitVector<std::uint8_t>(300, 0)}));
    s.obj_values.emplace();
    s.feasible.emplace();
    for (std::uint64_t r = 0; r < s.n_samples; ++r) {
        // Objectives repeat every 11 rows, feasibility every 3 and counts every 4, so rows 132
        // apart can agree in all three, such as 1 and 133. Every 17th row gets NaN, which a plain
        // less-than cannot order.
        s.obj_values->push_back(r % 17 == 0 ? kNaN : static_cast<double>((r * 7919) % 11));
        s.feasible->push_back(r % 3 != 0);
        s.counts.push_back(r % 4);
    }
    for (const Sense sense : {Sense::Min, Sense::Max}) {
        s.sense = sense;
        // print_row_less takes the direction as a factor besides the solution, so this sign has to
        // match the sense set just above.
        const double factor = sense == Sense::Min ? -1.0 : 1.0;
        std::vector<std::uint64_t> all(s.n_samples);
        for (std::uint64_t r = 0; r < s.n_samples; ++r) all[r] = r;
        // The stable sort leaves rows that compare equal in row order, giving the two functions
        // one exact answer to match.
        std::stable_sort(all.begin(), all.end(),
                         [&](std::uint64_t a, std::uint64_t b) { return print_row_less(s, factor, a, b); });
        CHECK_EQ(print_order(s).value(), all);
        // The sizes cover nothing, a few rows, both sides of half the list, both sides of its end,
        // and 400, which is cut to the 300 rows there are.
        for (const std::uint64_t k : {0u, 1u, 5u, 149u, 150u, 299u, 300u, 400u}) {
            const auto first = first_in_print_order(s, k).value();
            CHECK_EQ(first, std::vector<std::uint64_t>(all.begin(), all.begin() + std::min<std::uint64_t>(k, 300)));
        }
    }
    // With one energy too few, row 299 has none. The order comes back as an error value instead of
    // reading past the list.
    s.raw_energies = std::vector<double>(299, 0.0);
    CHECK_EQ(print_order(s).error().text, "index out of bounds: the len is 299 but the index is 299");
}

TEST_CASE("solution B with its timing in both layouts") {
    const Solution s = solution_b();
    // Under Max, row 2 with 3.0 leads, then rows 1 and 0; row 3 with -2.0 falls to the limit of
    // three lines. The totals still count four samples and six variables.
    CHECK_EQ(print_table(s, narrow(PrintLayout::Column)).value(),
             "a b     │ feas raw obj count\n"
             "1 1 ... │    ? 0.3 3.0     2\n"
             "0 0 ... │    ? 0.2 1.0     1\n"
             "1 0 ... │    ? 0.1 1.0     5\n"
             "...\n\n"
             "Total samples: 4\n"
             "Total variables: 6\n\n"
             "Timing:\n"
             "Total: 1.5s\n"
             "QPU: 0.002s");
    // In this layout the three lines go to variables a, b and c, and the metadata lines come on
    // top of them. Two samples make lines of 26 characters; a third would add six and pass the
    // limit of 30.
    CHECK_EQ(print_table(s, narrow(PrintLayout::Row)).value(),
             "         a     1     0 ...\n"
             "         b     1     0 ...\n"
             "         c     1    -1 ...\n"
             "...\n"
             "──────────────────────────\n"
             "  feasible     ?     ? ...\n"
             "raw energy   0.3   0.2 ...\n"
             " objective   3.0   1.0 ...\n"
             "     count     2     1 ...\n\n"
             "Total samples: 4\n"
             "Total variables: 6\n\n"
             "Timing:\n"
             "Total: 1.5s\n"
             "QPU: 0.002s");
}

TEST_CASE("footer: an end before the start totals 0, no QPU line without a QPU time") {
    Solution s;
    // The end is 1.000000005 seconds before the start; the total stops at 0 instead of going
    // negative.
    s.timing = Timing{{100, 5}, {99, 0}, std::nullopt};
    CHECK_EQ(print_footer(s), "\n\nTotal samples: 0\nTotal variables: 0\n\nTiming:\nTotal: 0s");
    // A QPU time of 0.0 is a value that is present, so its line is printed; leaving the optional
    // empty is what removes it.
    s.timing = Timing{{100, 0}, {102, 0}, 0.0};
    CHECK_EQ(print_footer(s), "\n\nTotal samples: 0\nTotal variables: 0\n\nTiming:\nTotal: 2s\nQPU: 0s");
}

TEST_CASE("rows without columns") {
    Solution s;
    s.n_samples = 2;
    // Nothing but the count tells the two rows apart, and the larger one is printed first.
    s.counts = {1, 3};
    PrintOptions o;
    CHECK_EQ(print_table(s, o).value(),
             "│ feas raw obj count\n │    ?   ?   ?     3\n │    ?   ?   ?     1\n\n"
             "Total samples: 2\nTotal variables: 0");
    o.placement = MetadataPlacement::Before;
    CHECK_EQ(print_table(s, o).value(),
             "feas raw obj count │\n   ?   ?   ?     3 │ \n   ?   ?   ?     1 │ \n\n"
             "Total samples: 2\nTotal variables: 0");
    o.layout = PrintLayout::Row;
    o.placement = MetadataPlacement::After;
    CHECK_EQ(print_table(s, o).value(),
             "\n──────────────\n  feasible ? ?\nraw energy ? ?\n objective ? ?\n     count 3 1\n\n"
             "Total samples: 2\nTotal variables: 0");
    // With no variables and the metadata hidden, the row layout has no lines to show. The failure
    // arrives as an error value, not as an exception.
    o.placement = MetadataPlacement::Hide;
    const auto hidden = print_table(s, o);
    REQUIRE_FALSE(hidden);
    CHECK_EQ(hidden.error().kind, SolutionErrc::internal_panic);
    CHECK_EQ(hidden.error().text, "range end index 3 out of range for slice of length 1");
}

TEST_CASE("short lists and names fail with the index text") {
    Solution s = solution_b();
    // The row layout needs a name for each variable it lists, so the third one, index 2, is the
    // first to fail.
    s.variable_names.resize(2);
    PrintOptions o;
    o.layout = PrintLayout::Row;
    CHECK_EQ(print_table(s, o).error().text, "index out of bounds: the len is 2 but the index is 2");
    o.layout = PrintLayout::Column;
    CHECK(print_table(s, o).has_value());  // the column layout shows the named columns only
    s = solution_b();
    // Three counts for four rows: row 3 has none, and building the table needs it even though the
    // samples are complete.
    s.counts.pop_back();
    CHECK_EQ(print_table(s, o).error().text, "index out of bounds: the len is 3 but the index is 3");
    s = solution_b();
    // The test compares the length in the message and leaves the index open, so it does not fix
    // which row is read first.
    std::get<ColElement<double>>(s.samples[4].storage()).data.resize(1);
    CHECK_EQ(print_table(s, o).error().text.rfind("index out of bounds: the len is 1", 0), 0u);
}

TEST_CASE("the representation reads every item") {
    const SolutionHandle h = SolutionHandle::make(solution_b());
    // Samples are gathered by row from the columns, so the first list holds entry 0 of all six.
    // Objectives drop a trailing ".0" (3.0 prints as 3), while sample values keep it, as in -3.0.
    CHECK_EQ(solution_repr(h).value(),
             "Solution(samples=[[1, 0, 1, 10, 0.5, 1], [0, 0, -1, 200, 1.25, 1], [1, 1, 1, 3000, -3.0, 1], "
             "[1, 1, -1, 40000, 100.0, 0]], obj_values=[1, 1, 3, -2], raw_energies=[0.1, 0.2, 0.3, 0.4], "
             "counts=[5, 1, 2, 2], constraints=None, variable_bounds=None, feasible=None, best_sample_idx=None, "
             "runtime=Timing(start=2024-05-01T12:00:00Z, end=2024-05-01T12:00:01.5Z, qpu=0.002), n_samples=4, "
             "variable_names=[a, b, c, d, e, f], sense=Maximize)");
    // This second lies past the four-digit years, which end at 253'402'300'799. The write guard is
    // a temporary that ends with the statement, so the next call can take the lock.
    h.write()->timing->end.seconds = 300'000'000'000;
    const auto late = solution_repr(h);
    REQUIRE_FALSE(late);
    CHECK_EQ(late.error().kind, SolutionErrc::internal_panic);
    // The failed call must release its lock without poisoning the handle, or later readers would
    // be shut out.
    CHECK_FALSE(h.locked());
    CHECK_FALSE(h.poisoned());
}
