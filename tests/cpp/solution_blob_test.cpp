// Solution blobs: the writer of layout 1, the readers of layouts 0 and 1,
// their bit streams, the timing conversion, the refusals and the caps.
// Golden bytes were written out by hand from the field tables and reviewed.
#include <cmath>
#include <limits>
#include <random>

#include "solution_blob_support.hpp"
#include "serialization/convert/bit_stream.hpp"
#include "serialization/convert/timing.hpp"
#include "serialization/messages/model_message.hpp"

namespace {

using namespace solution_blob_support;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string debug(const Solution& s) { return solution_debug(s, false); }

void check_same(const Solution& got, const Solution& want) {
    // A bare false would not tell which field differs, so a mismatch prints both debug texts.
    if (!got.eq(want)) FAIL_TEXT("got  " + debug(got) + "\nwant " + debug(want));
    CHECK(got.sense == want.sense);
}

// ---------------------------------------------------------------- writing

TEST_CASE("solution blob: golden bytes of one Binary column and of an empty solution") {
    // The column's values 1 and 0 share one byte of the bit stream, with row 0 in the lowest bit,
    // which gives 01.
    Solution one = with_columns({column<std::uint8_t>(0, {1, 0})}, {"x"});
    CHECK(ser::encode_solution(one, false, std::nullopt) ==
          hex("08 01 12 1d 12 1b 08 02 12 01 78 1a 08 4d 69 6e 69 6d 69 7a 65 2a 01 00 32 01 01 38 01 62 02 01 01"));
    // An empty record still writes its sense, while the zero row count and the empty lists leave
    // no bytes at all.
    CHECK(ser::encode_solution(Solution{}, false, std::nullopt) ==
          hex("08 01 12 0c 12 0a 1a 08 4d 69 6e 69 6d 69 7a 65"));
    // compress None and False write the same bytes, whatever the level.
    CHECK(ser::encode_solution(one, std::nullopt, 19) == ser::encode_solution(one, false, 3));
}

TEST_CASE("solution message: every field in order, with presence where it is carried") {
    // The columns are deliberately not in type-code order, so the type codes 01 02 03 00 show that
    // column order is what gets stored.
    Solution s = with_columns({column<std::int8_t>(0, {-1, 1}), column<std::int64_t>(1, {-3, 0}),
                               column<double>(2, {0.5, -0.0}), column<std::uint8_t>(3, {0, 1})},
                              {"s", "i", "r", "b"});
    s.counts = {4, 300};
    s.obj_values = {1.0, 2.0};
    s.raw_energies = {0.0, -1.0};
    // A best index of 0 is a real value and must be written, unlike a plain zero count, or the
    // reader could not tell it from no best row. The qpu time of 0.0 below follows the same rule.
    s.best_sample_idx = 0;
    s.timing = Timing{{0, 0}, {2, 0}, 0.0};
    // Rows of uneven length are joined without padding: the flags 1, 0, 1 from the lowest bit up
    // give 05, and the row length stored beside them is 1.
    s.constraints = {{true, false}, {true}};
    s.sense = Sense::Max;
    const SolutionV1 m = message_of(s);
    CHECK(m.sample_types == hex("01 02 03 00"));
    // Bits fill from the lowest upward: the Binary values 0, 1 give 02, and the Spin values -1, 1
    // give the same byte because -1 is stored as bit 0.
    CHECK((m.n_bins == 1 && m.bins == hex("02")));
    CHECK((m.n_spins == 1 && m.spins == hex("02")));
    CHECK((m.constraints == hex("05") && m.n_constraints == 1));
    CHECK((m.variable_bounds.empty() && m.n_variable_bounds == 0));
    // Negative integers are plain varints of the 64-bit pattern, so -3 takes ten bytes and the
    // ints record holds 11 with the zero. The count 300 = 2 * 128 + 44 becomes ac 02.
    CHECK(m.encode() == cat({hex("08 02"), hex("12 01 73 12 01 69 12 01 72 12 01 62"),
                             hex("1a 08 4d 61 78 69 6d 69 7a 65"),
                             hex("22 12 11 00 00 00 00 00 00 00 40 19 00 00 00 00 00 00 00 00"),
                             hex("2a 04 01 02 03 00"), hex("32 01 02 38 01"), hex("42 01 02 48 01"),
                             hex("52 0b fd ff ff ff ff ff ff ff ff 01 00"),
                             hex("5a 10 00 00 00 00 00 00 e0 3f 00 00 00 00 00 00 00 80"),
                             hex("62 03 04 ac 02"),
                             hex("6a 10 00 00 00 00 00 00 f0 3f 00 00 00 00 00 00 00 40"),
                             hex("72 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 f0 bf"),
                             hex("80 01 00"), hex("8a 01 01 05 90 01 01")}));
}

TEST_CASE("bit streams: every row and column count round-trips, LSB first, zero padding") {
    // 10 rows x 3 Binary columns: 30 bits in 4 bytes.
    std::vector<SampleColumn> three;
    for (std::uint32_t c = 0; c < 3; ++c) three.push_back(column<std::uint8_t>(c, std::vector<std::uint8_t>(10, 1)));
    const SolutionV1 m = message_of(with_columns(std::move(three), {"a", "b", "c"}));
    // Columns follow each other without alignment: 30 set bits fill three bytes and the low six
    // bits of the fourth, leaving 3f with two zero padding bits.
    CHECK(m.bins == hex("ff ff ff 3f"));

    // A fixed seed keeps the generated columns the same from run to run.
    std::mt19937 rng(5);
    // Up to 19 rows and 4 columns of a type make columns start and end on and between byte
    // boundaries, including streams with no bits.
    for (std::size_t rows = 0; rows <= 19; ++rows) {
        for (std::size_t cols = 0; cols <= 4; ++cols) {
            std::vector<SampleColumn> columns;
            std::vector<std::string> names;
            for (std::uint32_t c = 0; c < cols; ++c) {
                std::vector<std::uint8_t> b(rows);
                std::vector<std::int8_t> s(rows);
                for (std::size_t r = 0; r < rows; ++r) {
                    b[r] = static_cast<std::uint8_t>(rng() & 1);
                    s[r] = (rng() & 1) != 0 ? 1 : -1;
                }
                // Ids run 0, 1, 2 and so on without gaps. The reader numbers columns by position,
                // so a gap here would make the final comparison fail.
                columns.push_back(column(2 * c, std::move(b)));
                columns.push_back(column(2 * c + 1, std::move(s)));
                names.push_back("b" + std::to_string(c));
                names.push_back("s" + std::to_string(c));
            }
            // Filled in by hand because with_columns takes the row count from the first column and
            // would report 0 rows when there are no columns.
            Solution s;
            s.samples = std::move(columns);
            s.n_samples = rows;
            s.counts.assign(rows, 1);
            s.variable_names = std::move(names);
            const SolutionV1 msg = message_of(s);
            // The size rounds up to whole bytes: 3 columns of 5 rows are 15 bits, and (15 + 7) / 8
            // = 2.
            CHECK_EQ(msg.bins.size(), (cols * rows + 7) / 8);
            // Shifting out the used bits of the last byte must leave zero. With 15 bits, 7 are
            // used there and one padding bit remains; a full last byte has no padding to look at.
            if (!msg.bins.empty() && (cols * rows) % 8 != 0) CHECK_EQ(msg.bins.back() >> ((cols * rows) % 8), 0);
            check_same(reread(*ser::encode_solution(s, false, std::nullopt)), s);
        }
    }
}

TEST_CASE("bit stream helpers: words and single bits agree at every offset") {
    const Bytes stream = hex("a5 3c 0f f0 81 7e 55");
    // Starting bits 0 to 19 cover all eight positions within a byte. The inner loop grows the
    // count in steps of 3 and stops before reading past the 56 bits of the stream.
    for (std::uint64_t first = 0; first < 20; ++first) {
        for (std::size_t count = 0; first + count <= 8 * stream.size(); count += 3) {
            UninitVector<std::uint8_t> bin;
            UninitVector<std::int8_t> spin;
            std::vector<bool> flags;
            ser::unpack_binary(stream, first, count, bin);
            ser::unpack_spin(stream, first, count, spin);
            ser::unpack_flags(stream, first, count, flags);
            for (std::size_t i = 0; i < count; ++i) {
                // The reference reads one bit at a time, lowest first: with first = 5 and i = 6 it
                // wants bit 11, which is bit 3 of byte 1 (3c) and is set.
                const bool bit = ((stream[(first + i) / 8] >> ((first + i) % 8)) & 1) != 0;
                CHECK_EQ(bin[i], bit ? 1 : 0);
                CHECK_EQ(spin[i], bit ? 1 : -1);
                CHECK_EQ(flags[i], bit);
            }
            // The flags and the Binary values came from the same bits, so their two writers must
            // produce identical bytes.
            ser::BitStreamWriter w(count);
            w.append_flags(flags);
            // finish is called on an rvalue: the writer is given up and not used again.
            const Bytes back = std::move(w).finish();
            ser::BitStreamWriter wb(count);
            wb.append_binary(bin);
            CHECK(std::move(wb).finish() == back);
        }
    }
    // Bit 1 for the values 1 (Binary) and 1 or 2 (Spin), eight at a time and alone.
    const std::vector<std::uint8_t> bins = {1, 2, 255, 0, 1, 3, 1, 0, 1, 7};
    // For Spin both 1 and 2 set a bit: positions 0, 1, 6 and 7 make c3, and position 8 makes 01.
    // Values such as 3 or -2 give bit 0, which is why the solution writer has to check values
    // before packing them.
    const std::vector<std::int8_t> spins = {1, 2, -1, 0, 3, -2, 2, 1, 2, 0};
    ser::BitStreamWriter wb(bins.size()), ws(spins.size());
    wb.append_binary(bins);
    ws.append_spin(spins);
    CHECK(std::move(wb).finish() == hex("51 01"));
    CHECK(std::move(ws).finish() == hex("c3 01"));
}

TEST_CASE("solution writer refuses Binary and Spin values the bit streams would change") {
    struct Row {
        std::vector<SampleColumn> columns;
        std::vector<std::string> names;
        std::string text;
    };
    // The message names the variable, the value and the row. In the two-column case 'a' fails only
    // in row 9 while 'b' fails in row 0, and 'a' is still reported. In the last case the integer 7
    // and the real 2.5 pass, since the limits concern just the bit-packed types.
    const std::vector<Row> rows = {
        {{column<std::uint8_t>(0, {7, 1})}, {"x"}, "Binary variable 'x' holds 7 in row 0; only 0 and 1 can be encoded"},
        {{column<std::int8_t>(0, {1, 0})}, {"s"}, "Spin variable 's' holds 0 in row 1; only -1 and 1 can be encoded"},
        {{column<std::int8_t>(0, {1, -1, -128})}, {"s"},
         "Spin variable 's' holds -128 in row 2; only -1 and 1 can be encoded"},
        // Column order first, then rows.
        {{column<std::uint8_t>(0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 2}), column<std::int8_t>(1, {3, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
         {"a", "b"},
         "Binary variable 'a' holds 2 in row 9; only 0 and 1 can be encoded"},
        {{column<std::int64_t>(0, {7}), column<double>(1, {2.5}), column<std::int8_t>(2, {2})}, {"i", "r", "t"},
         "Spin variable 't' holds 2 in row 0; only -1 and 1 can be encoded"},
    };
    for (const Row& row : rows) {
        const Solution s = with_columns(row.columns, row.names);
        // Compression is on here, yet the refusal arrives as an error value and no blob is
        // produced.
        const auto blob = ser::encode_solution(s, true, 3);
        REQUIRE(!blob.has_value());
        CHECK(blob.error().kind == ser::SerErrc::value_not_encodable);
        CHECK_EQ(blob.error().text, row.text);
    }
    // A column without a name is a short record: its fatal text, as a value.
    const auto unnamed =
        ser::solution_v1_parts(with_columns({column<std::uint8_t>(0, {0}), column<std::uint8_t>(1, {5})}, {"a"}));
    // Column 1 has two faults, the value 5 and no name; the missing name is the one reported.
    REQUIRE(!unnamed.has_value());
    CHECK(unnamed.error().kind == ser::SerErrc::internal_panic);
    CHECK_EQ(unnamed.error().text, "index out of bounds: the len is 1 but the index is 1");
}

TEST_CASE("solution writer: a timing before the epoch is a fatal error carried as a value") {
    // The start alone and then the end alone lie before the epoch, so either is enough to refuse
    // the record.
    for (const Timing& t : {Timing{{-1, 0}, {5, 0}, std::nullopt}, Timing{{5, 0}, {-2, 999}, std::nullopt}}) {
        Solution s;
        s.timing = t;
        const auto blob = ser::encode_solution(s, false, std::nullopt);
        REQUIRE(!blob.has_value());
        CHECK(blob.error().kind == ser::SerErrc::internal_panic);
        CHECK_EQ(blob.error().text, "a timing before the UNIX epoch cannot be stored");
    }
}

// ---------------------------------------------------------------- round trips

Solution rich_solution() {
    // The ids match the positions, which lets a blob read back equal. The integer extremes and the
    // infinity check that wide values pass unchanged.
    Solution s = with_columns({column<std::uint8_t>(0, {1, 0, 1}), column<std::int8_t>(1, {-1, 1, 1}),
                               column<std::int64_t>(2, {-7, INT64_MIN, INT64_MAX}),
                               column<double>(3, {0.25, -1e300, std::numeric_limits<double>::infinity()})},
                              {"b", "s", "i", "r"});
    s.counts = {2, 1, 5};
    s.raw_energies = {-1.5, 0.0, 3.0};
    s.obj_values = {1.0, 2.0, -0.5};
    s.constraints = {{true, true}, {false, true}, {true, true}};
    s.variable_bounds = {{true, true, true, true}, {true, true, true, true}, {true, false, true, true}};
    // This must equal what the reader derives from the flags: row 1 fails a constraint and row 2
    // fails a bound. Change the flags above and this list has to follow.
    s.feasible = {true, false, false};
    s.best_sample_idx = 0;
    // A quarter second is exact in a double, so turning the time into seconds and back loses
    // nothing.
    s.timing = Timing{{1714564800, 0}, {1714564801, 250000000}, 0.5};
    s.sense = Sense::Max;
    return s;
}

TEST_CASE("solution blobs round-trip with and without compression") {
    Solution only_constraints = rich_solution();
    only_constraints.variable_bounds.reset();
    // Without the bounds, row 2 has no failing flag left and becomes feasible; row 1 still fails
    // its constraint.
    only_constraints.feasible = std::vector<bool>{true, false, true};
    Solution without_best = rich_solution();
    without_best.best_sample_idx.reset();
    // The timing stays but loses its optional part, so a missing qpu value is tested apart from a
    // missing timing.
    without_best.timing->qpu.reset();
    const std::vector<Solution> cases = {rich_solution(), only_constraints, without_best, Solution{},
                                         with_columns({column<std::int8_t>(4, {})}, {"gone"})};
    for (const Solution& s : cases) {
        for (const std::optional<bool> compress : {std::optional<bool>(true), std::optional<bool>(false)}) {
            const auto blob = ser::encode_solution(s, compress, 3);
            REQUIRE(blob.has_value());
            CHECK(((*blob)[0] == 0x08 && (*blob)[1] == 0x01));  // envelope version 1
            Solution back = reread(*blob);
            // Just the last case has a single column. Its id 4 comes back as 0, so the full
            // comparison would fail and is left out for it.
            if (s.samples.size() == 1) {
                // VarIds are renumbered by position.
                CHECK(back.samples[0].varid() == VarId(0));
                continue;
            }
            check_same(back, s);
            // Written again, the same bytes.
            CHECK(ser::encode_solution(back, compress, 3) == blob);
        }
    }
}

TEST_CASE("what the format drops: feasibility is recomputed, empty lists read as absent") {
    Solution s = with_columns({column<std::uint8_t>(0, {1, 0})}, {"x"});
    s.obj_values = std::vector<double>{};
    s.raw_energies = std::vector<double>{};
    s.constraints = std::vector<FlagRow>{};
    // Two rows without any flag amount to zero bits, so the set cannot be told from an absent one
    // after reading.
    s.variable_bounds = std::vector<FlagRow>{FlagRow{}, FlagRow{}};
    // Set by hand with no flags behind it: feasibility is not stored, and the reader has nothing
    // to derive it from.
    s.feasible = std::vector<bool>{true, true};
    const Solution back = reread(*ser::encode_solution(s, false, std::nullopt));
    CHECK(!back.obj_values);
    CHECK(!back.raw_energies);
    CHECK(!back.constraints);
    CHECK(!back.variable_bounds);
    CHECK(!back.feasible);
}

// ---------------------------------------------------------------- reading layout 1

SolutionV1 minimal_v1(std::uint64_t rows) {
    // The smallest message a test can build on: a valid sense, no columns and one count per row.
    // The counts add a byte per row, which also keeps the message large enough for its row count.
    SolutionV1 m;
    m.num_samples = rows;
    m.sense = "Minimize";
    m.counts.assign(rows, 1);
    return m;
}

TEST_CASE("layout 1 reader: sense first, then the row cap") {
    SolutionV1 m = minimal_v1(0);
    // Both the row count and the sense are bad here. Expecting the sense error fixes the order of
    // the two checks.
    m.num_samples = 1'000'000'000'000;
    m.sense = "";
    auto out = read_v1(m);
    REQUIRE(out.error);
    CHECK_EQ(out.error->text, "decoding failed: Matching variant not found");
    CHECK(out.error->kind == ser::SerErrc::unknown_sense);
    for (const char* text : {"Max", "Maximize", "Min", "Minimize"}) {
        m.sense = text;
        m.num_samples = 0;
        out = read_v1(m);
        REQUIRE(out.solution);
        // The second letter separates the spellings: 'a' for Max and Maximize, 'i' for Min and
        // Minimize.
        CHECK(out.solution->sense == (text[1] == 'a' ? Sense::Max : Sense::Min));
    }
    // The match is case-sensitive.
    m.sense = "maximize";
    CHECK(read_v1(m).error);

    // num_samples above 8 x the message size: refused without allocating.
    m.sense = "Max";
    m.num_samples = 1'000'000'000'000;
    m.sample_types = hex("00 02 03");
    m.n_bins = 1;
    out = read_v1(m);
    REQUIRE(out.error);
    CHECK(out.error->kind == ser::SerErrc::num_samples_beyond_message);
    // The 19 bytes are 7 for the row count, 5 for the sense, 5 for the type codes and 2 for
    // n_bins, so the cap is 152 rows.
    CHECK_EQ(out.error->text, "decoding failed: num_samples 1000000000000 exceeds what a message of 19 bytes can hold");
    // At the cap (8 x 14 bytes) the reader goes on and finds the Binary column empty; one more is refused.
    m.num_samples = 112;
    CHECK_EQ(m.encode().size(), std::size_t{14});
    CHECK_EQ(read_v1(m).panic.value_or(""), "range end index 112 out of range for slice of length 0");
    // 113 still fits a one-byte varint, so the message stays at 14 bytes and the cap at 112.
    // Refusal with an error value now comes before the panic on the empty column.
    m.num_samples = 113;
    CHECK_EQ(read_v1(m).error.value_or(ser::SerError{}).text,
             "decoding failed: num_samples 113 exceeds what a message of 14 bytes can hold");
}

TEST_CASE("layout 1 reader: columns by type code, values from their own lists") {
    SolutionV1 m = minimal_v1(2);
    // Code 4 yields no column but still uses up a position: the five columns get ids 0, 2, 3, 4
    // and 6. Each type draws from its own list, so the two Binary columns share bins although
    // other types stand between them.
    m.sample_types = hex("03 04 00 01 02 04 00");
    m.reals = {0.5, 1.5};
    m.bins = hex("0e");  // 0 1 | 1 1
    m.n_bins = 2;
    m.spins = hex("01");  // +1 -1
    m.n_spins = 1;
    m.ints = {-2, 3};
    m.variable_names = {"r", "b", "s"};
    const auto out = read_v1(m);
    REQUIRE(out.solution);
    const Solution& s = *out.solution;
    REQUIRE_EQ(s.samples.size(), std::size_t{5});
    CHECK(s.samples[0] == column<double>(0, {0.5, 1.5}));
    CHECK(s.samples[1] == column<std::uint8_t>(2, {0, 1}));
    CHECK(s.samples[2] == column<std::int8_t>(3, {1, -1}));
    CHECK(s.samples[3] == column<std::int64_t>(4, {-2, 3}));
    CHECK(s.samples[4] == column<std::uint8_t>(6, {1, 1}));
    // Three names for five columns are accepted and kept as they are; the reader does not match
    // them against the columns.
    CHECK(s.variable_names == std::vector<std::string>{"r", "b", "s"});
    // Without constraint or bound flags there is nothing to derive feasibility from, so it stays
    // absent.
    CHECK(!s.feasible);
    CHECK(!s.timing);
}

TEST_CASE("layout 1 reader: fatal cases") {
    struct Row {
        const char* name;
        std::function<void(SolutionV1&)> edit;
        std::string text;
    };
    // Columns are read in order, so the short integer column fails before the bad code after it is
    // reached. For bit-packed types the usable length is the smaller of the bits present and the
    // column count times the rows: with n_bins = 1, 24 stored bits shrink to 10. With the largest
    // n_bins that product exceeds 64 bits, and the 16 bits present are the limit.
    const std::vector<Row> rows = {
        {"code 5", [](auto& m) { m.sample_types = hex("00 05"); m.bins = hex("ff ff"); m.n_bins = 1; }, "issue"},
        {"code 5 after a short column",
         [](auto& m) { m.sample_types = hex("02 05"); }, "range end index 10 out of range for slice of length 0"},
        {"bins one byte short",
         [](auto& m) { m.sample_types = hex("00 00 00"); m.n_bins = 3; m.bins = hex("ff ff ff"); },
         "range end index 30 out of range for slice of length 24"},
        {"bins cut by n_bins",
         [](auto& m) { m.sample_types = hex("00 00"); m.n_bins = 1; m.bins = hex("ff ff ff"); },
         "range end index 20 out of range for slice of length 10"},
        {"spins",
         [](auto& m) { m.sample_types = hex("01"); m.n_spins = 1; m.spins = hex("ff"); },
         "range end index 10 out of range for slice of length 8"},
        {"ints", [](auto& m) { m.sample_types = hex("02 02"); m.ints.assign(15, 1); },
         "range end index 20 out of range for slice of length 15"},
        {"reals", [](auto& m) { m.sample_types = hex("03"); m.reals.assign(9, 1.0); },
         "range end index 10 out of range for slice of length 9"},
        {"n_bins beyond 64 bits",
         [](auto& m) { m.sample_types = hex("00 00"); m.n_bins = UINT64_MAX; m.bins = hex("ff ff"); },
         "range end index 20 out of range for slice of length 16"},
    };
    for (const Row& row : rows) {
        // All cases have ten rows, so the second column of a type ends at index 20 and the third
        // at 30, which are the ends the messages quote.
        SolutionV1 m = minimal_v1(10);
        row.edit(m);
        const auto out = read_v1(m);
        // An outcome without a panic also differs from the text, so a read that succeeds by
        // mistake is reported too.
        if (out.panic != row.text) FAIL_TEXT(std::string(row.name) + ": " + out.panic.value_or("no panic"));
    }
}

TEST_CASE("layout 1 reader: flag rows split at the stored length, feasibility from what is present") {
    // Joins the rows back to back without padding between them, which is how layout 1 stores
    // flags. The bits are counted first because the writer takes the total when it is built.
    const auto flag_stream = [](const std::vector<FlagRow>& rows) {
        std::uint64_t bits = 0;
        for (const auto& r : rows) bits += r.size();
        ser::BitStreamWriter w(bits);
        for (const auto& r : rows) w.append_flags(r);
        return std::move(w).finish();
    };
    Solution src = with_columns({column<std::uint8_t>(0, {1, 0})}, {"x"});
    // The five flags 1 1 0 1 0 are stored with a row length of 2, so they read back as (1, 1) and
    // (0, 1) and the last flag is left over. Uneven rows therefore do not survive a round trip.
    src.constraints = {{true, true, false}, {true, false}};
    const Solution back = reread(*ser::encode_solution(src, false, std::nullopt));
    CHECK(back.constraints == std::vector<FlagRow>{{true, true}, {false, true}});
    CHECK(back.feasible == std::vector<bool>{true, false});
    CHECK(!back.variable_bounds);

    SolutionV1 m = minimal_v1(3);
    m.constraints = flag_stream({{true, true}, {true, false}, {true, true}});
    m.n_constraints = 2;
    m.variable_bounds = flag_stream({{true}, {true}, {false}});
    m.n_variable_bounds = 1;
    auto out = read_v1(m);
    REQUIRE(out.solution);
    // A row is feasible when both its constraint and its bound flags hold: row 1 fails the first
    // set, row 2 the second.
    CHECK(out.solution->feasible == std::vector<bool>{true, false, false});
    // Bound flags alone; an incomplete last row dropped; more rows than R ignored.
    m.constraints.clear();
    m.n_constraints = 0;
    m.variable_bounds = hex("ff ff");
    m.n_variable_bounds = 5;
    out = read_v1(m);
    REQUIRE(out.solution);
    CHECK(!out.solution->constraints);
    CHECK(out.solution->variable_bounds == std::vector<FlagRow>(3, FlagRow(5, true)));
    // One set of flags is enough in this layout; the missing constraints do not block the result.
    CHECK(out.solution->feasible == std::vector<bool>{true, true, true});
    // Six flags per row give two full rows out of 16 bits, and the last four bits are dropped. The
    // set may thus hold fewer rows than the solution's three.
    m.n_variable_bounds = 6;
    out = read_v1(m);
    REQUIRE(out.solution);
    CHECK(out.solution->variable_bounds == std::vector<FlagRow>(2, FlagRow(6, true)));
    // A huge count per row gives no complete row.
    m.n_variable_bounds = UINT64_MAX;
    out = read_v1(m);
    REQUIRE(out.solution);
    // The set is present but empty, and so is the feasibility, which differs from the absent
    // values of a message with no flags.
    CHECK(out.solution->variable_bounds == std::vector<FlagRow>{});
    CHECK(out.solution->feasible == std::vector<bool>{});
}

TEST_CASE("layout 1 reader: best index, empty lists, unknown fields and repeated single fields") {
    // Hand-built: best index 0, empty obj_values written as an empty packed record, field 15, sense twice.
    const Bytes payload = hex("08 02 1a 03 4d 69 6e 62 02 01 01 6a 00 7a 01 ff 80 01 00 1a 03 4d 61 78");
    const auto out = read_v1(payload);
    REQUIRE(out.solution);
    CHECK(out.solution->best_sample_idx == std::optional<std::uint64_t>(0));
    // An empty packed record carries no values, so it reads the same as a missing field.
    CHECK(!out.solution->obj_values);
    // The payload gives Min first and Max later; the last value of a single field wins, as
    // Protobuf requires.
    CHECK(out.solution->sense == Sense::Max);
    CHECK(out.solution->counts == std::vector<std::uint64_t>{1, 1});
    // Written again with field 16.
    CHECK(message_of(*out.solution).encode() == hex("08 02 1a 08 4d 61 78 69 6d 69 7a 65 62 02 01 01 80 01 00"));
    // A best index past the rows is taken as it comes.
    const auto past = read_v1(hex("08 02 1a 03 4d 61 78 80 01 05"));
    REQUIRE(past.solution);
    CHECK(past.solution->best_sample_idx == std::optional<std::uint64_t>(5));
    // Counts unpacked, obj_values as single values.
    const auto single = read_v1(hex("08 01 1a 03 4d 69 6e 60 07 69 00 00 00 00 00 00 f0 3f"));
    REQUIRE(single.solution);
    CHECK(single.solution->counts == std::vector<std::uint64_t>{7});
    CHECK(single.solution->obj_values == std::optional<std::vector<double>>(std::vector<double>{1.0}));
}

TEST_CASE("layout 1 reader: wire failures name SerSolution and the field") {
    // Several payloads have no usable sense, yet the wire error is what comes back, so the whole
    // message is decoded before the sense is looked at. The last row names SerTiming without an
    // outer path because the timing travels as plain bytes and is decoded separately.
    const std::vector<std::pair<Bytes, std::string>> rows = {
        {hex("1a 02 ff fe"), "SerSolution.sense: invalid string value: data is not UTF-8 encoded"},
        {hex("08"), "SerSolution.num_samples: invalid varint"},
        {hex("5a 03 00 00 00 1a 03 4d 69 6e"), "SerSolution.reals: delimited length exceeded"},
        {hex("32 05 00"), "SerSolution.bins: buffer underflow"},
        {hex("38 01 21 00"), "SerSolution.timing: invalid wire type: SixtyFourBit (expected LengthDelimited)"},
        {hex("1a 03 4d 69 6e 22 01 08"),
         "SerTiming.start: invalid wire type: Varint (expected SixtyFourBit)"},
    };
    for (const auto& [payload, text] : rows) {
        const auto out = read_v1(payload);
        if (!out.error || out.error->text != wire_text(text))
            FAIL_TEXT(text + " <- " + (out.error ? out.error->text : "no error"));
    }
}

// ---------------------------------------------------------------- reading layout 0

/// The layout's first example: R = 2, sample_len 2, codes [0, 3], names b0 and r0.
SolutionV0 example_v0() {
    SolutionV0 m;
    m.num_samples = 2;
    m.sample_len = 2;
    m.sample_types = hex("00 03");
    // This layout spends a whole byte on a Binary value instead of a bit: row 0 holds 1 and row 1
    // holds 0.
    m.bins = hex("01 00");
    m.reals = {0.5, 1.5};
    m.counts = {1, 1};
    m.variable_names = {"b0", "r0"};
    return m;
}

TEST_CASE("layout 0 reader: the layout's example reads row by row") {
    const auto out = read_v0(example_v0());
    REQUIRE(out.solution);
    Solution want = with_columns({column<std::uint8_t>(0, {1, 0}), column<double>(1, {0.5, 1.5})}, {"b0", "r0"});
    // The expected record holds these lists as present and empty, where the layout 1 reader leaves
    // them absent.
    want.obj_values = std::vector<double>{};
    want.raw_energies = std::vector<double>{};
    want.constraints = std::vector<FlagRow>{};
    want.variable_bounds = std::vector<FlagRow>{};
    want.feasible = std::vector<bool>{};
    check_same(*out.solution, want);
}

TEST_CASE("layout 0 reader: values land as stored, removed positions take none") {
    SolutionV0 m;
    m.num_samples = 2;
    m.sample_len = 5;
    // Five positions are read for a row, and the removed one consumes nothing. The sixth code
    // still creates a column, with id 5 and no values.
    m.sample_types = hex("00 04 01 02 03 00");  // the last position is past sample_len
    // Reading does not check the range: 2 and 255, and the Spin value 0 below, arrive as stored,
    // although the layout 1 writer would refuse them.
    m.bins = hex("02 ff");
    m.spins = {0, -1};
    m.ints = {-9, 8};
    m.reals = {kNaN, 2.5};
    auto out = read_v0(m);
    REQUIRE(out.solution);
    const Solution& s = *out.solution;
    REQUIRE_EQ(s.samples.size(), std::size_t{5});
    CHECK(s.samples[0] == column<std::uint8_t>(0, {2, 255}));
    CHECK(s.samples[1] == column<std::int8_t>(2, {0, -1}));
    CHECK(s.samples[2] == column<std::int64_t>(3, {-9, 8}));
    // NaN is not equal to itself, so comparing whole columns would fail; the id and the first
    // value are checked separately.
    CHECK((s.samples[3].varid() == VarId(4) && std::isnan(std::get<3>(s.samples[3].storage()).data[0])));
    CHECK(s.samples[4] == column<std::uint8_t>(5, {}));
    CHECK_EQ(s.n_samples, 2u);
    CHECK(s.counts.empty());

    // A removed position between two columns: written again and read back,
    // the same data as built without the gap.
    SolutionV0 gap;
    gap.num_samples = 2;
    gap.sample_len = 3;
    gap.sample_types = hex("00 04 01");
    gap.bins = hex("00 01");
    gap.spins = {-1, 1};
    gap.counts = {1, 1};
    gap.variable_names = {"b", "s"};
    out = read_v0(gap);
    REQUIRE(out.solution);
    // Reading keeps the gap, so the second column still has id 2. It becomes 1 only once the
    // record goes through layout 1, which stores no removed positions.
    CHECK(out.solution->samples[1].varid() == VarId(2));
    const Solution renumbered = reread(*ser::encode_solution(*out.solution, false, 3));
    check_same(renumbered, with_columns({column<std::uint8_t>(0, {0, 1}), column<std::int8_t>(1, {-1, 1})}, {"b", "s"}));
}

TEST_CASE("layout 0 reader: presence flags, flag rows and feasibility") {
    SolutionV0 m = example_v0();
    m.obj_values = {3.0, 4.0};
    // A single false flag drops the whole objective list, since the record has no way to mark one
    // row's value as missing.
    m.has_obj_value = {true, false};
    // One energy for two rows is kept as it is; the list is not checked against the row count.
    m.raw_energies = {1.0};
    m.has_raw_energy = {true};
    m.constraints = {flags({true, true})};
    m.variable_bounds = {flags({true}), flags({false})};
    auto out = read_v0(m);
    REQUIRE(out.solution);
    CHECK(!out.solution->obj_values);
    CHECK(out.solution->raw_energies == std::optional<std::vector<double>>(std::vector<double>{1.0}));
    CHECK(out.solution->constraints == std::optional<std::vector<FlagRow>>(std::vector<FlagRow>{{true, true}}));
    // Feasibility for the rows below the smaller row count.
    CHECK(out.solution->feasible == std::optional<std::vector<bool>>(std::vector<bool>{true}));
    // One row without its vector drops the set and feasibility.
    m.constraints.push_back(ser::OptBoolVec{});
    out = read_v0(m);
    REQUIRE(out.solution);
    CHECK(!out.solution->constraints);
    // The two sets are read independently, so the bounds survive. Feasibility needs both in this
    // layout, unlike layout 1, where one set is enough.
    CHECK(out.solution->variable_bounds.has_value());
    CHECK(!out.solution->feasible);
}

TEST_CASE("layout 0 reader: the sense from its field or inferred from the best row") {
    // With no stored sense, the best row's objective is compared with the other feasible rows. Row
    // 0 is best with 5, and the other row has 3, so the solution must have been maximised; with 6
    // in its place it is Min.
    SolutionV0 m = example_v0();
    m.obj_values = {5.0, 3.0};
    m.best_sample_idx = 0;
    m.constraints = {flags({true}), flags({true})};
    m.variable_bounds = {flags({true}), flags({true})};
    CHECK(read_v0(m).solution->sense == Sense::Max);
    m.obj_values = {5.0, 6.0};
    CHECK(read_v0(m).solution->sense == Sense::Min);
    // Comparisons with NaN are false, so the 5 is not confirmed as a minimum and the answer is
    // Max.
    m.obj_values = {5.0, kNaN};
    CHECK(read_v0(m).solution->sense == Sense::Max);
    m.obj_values = {5.0, 3.0};
    // Row 1 now fails its bound and no longer counts against the best row, so the same 5 and 3
    // give Min.
    m.variable_bounds = {flags({true}), flags({false})};
    CHECK(read_v0(m).solution->sense == Sense::Min);
    // Without flags the values 5 and 3 still give Min: rows of unknown feasibility do not take
    // part.
    m.constraints.clear();
    m.variable_bounds.clear();
    CHECK(read_v0(m).solution->sense == Sense::Min);
    // A stored sense overrides the inference, which gave Min for this very record.
    m.sense = "Max";
    CHECK(read_v0(m).solution->sense == Sense::Max);
    m.sense = "Minimize";
    CHECK(read_v0(m).solution->sense == Sense::Min);
    m.sense = "up";
    const auto out = read_v0(m);
    REQUIRE(out.error);
    CHECK_EQ(out.error->text, "decoding failed: Matching variant not found");
    // A best row past the objective values panics, whatever the flags hold.
    m.sense.reset();
    m.best_sample_idx = 2;
    CHECK_EQ(read_v0(m).panic.value_or(""), "index out of bounds: the len is 2 but the index is 2");
    // With a sense given nothing is inferred, so the same index past the end goes unnoticed and
    // the record reads.
    m.sense = "Min";
    CHECK(read_v0(m).solution);
}

TEST_CASE("layout 0 reader: fatal cases") {
    struct Row {
        const char* name;
        std::function<void(SolutionV0&)> edit;
        std::string text;
    };
    // Type codes are checked up front, so code 5 fails even at a position that no row reads.
    // Values are then taken row by row: with sample_len 3, row 0 reaches the missing third code
    // before row 1 can run out of bins, which is why that case reports index 2. Spins are stored
    // as 32-bit integers and must fit 8 bits, so 200 and -129 are fatal.
    const std::vector<Row> rows = {
        {"code 5, even past sample_len", [](auto& m) { m.sample_types = hex("00 03 05"); }, "issue"},
        {"sample_len past the codes", [](auto& m) { m.sample_len = 3; },
         "index out of bounds: the len is 2 but the index is 2"},
        {"a list that runs out first", [](auto& m) { m.sample_len = 3; m.bins = hex("01"); m.num_samples = 2; },
         "index out of bounds: the len is 2 but the index is 2"},
        {"bins run out in row 1", [](auto& m) { m.bins = hex("01"); },
         "index out of bounds: the len is 1 but the index is 1"},
        {"reals run out", [](auto& m) { m.reals = {0.5}; }, "index out of bounds: the len is 1 but the index is 1"},
        {"spin 200", [](auto& m) { m.sample_types = hex("01 03"); m.bins.clear(); m.spins = {1, 200}; },
         "called `Result::unwrap()` on an `Err` value: TryFromIntError(())"},
        {"spin -129", [](auto& m) { m.sample_types = hex("01 03"); m.bins.clear(); m.spins = {-129, 1}; },
         "called `Result::unwrap()` on an `Err` value: TryFromIntError(())"},
        {"no value position, sample_len past the codes",
         [](auto& m) {
             // The single position holds no value, so no list can run out; the missing second code
             // must still be noticed.
             m.sample_types = hex("04");
             m.sample_len = 2;
             m.bins.clear();
             m.reals.clear();
             m.variable_names.clear();
         },
         "index out of bounds: the len is 1 but the index is 1"},
    };
    for (const Row& row : rows) {
        // A fresh example for each case, since the edits change only what they need and rely on
        // the rest.
        SolutionV0 m = example_v0();
        row.edit(m);
        const auto out = read_v0(m);
        if (out.panic != row.text) FAIL_TEXT(std::string(row.name) + ": " + out.panic.value_or("no panic"));
    }
    // sample_len smaller than the codes leaves the later columns empty; no rows, no values read.
    SolutionV0 m = example_v0();
    // Position 1 is never read, which is why the emptied reals do no harm; the column's type still
    // comes from its code.
    m.sample_len = 1;
    m.reals.clear();
    auto out = read_v0(m);
    REQUIRE(out.solution);
    CHECK(out.solution->samples[1] == column<double>(1, {}));
    m = example_v0();
    m.num_samples = 0;
    // Nine positions against two codes would be fatal in any row, but with no rows none is looked
    // up.
    m.sample_len = 9;
    m.bins.clear();
    m.reals.clear();
    m.counts.clear();
    CHECK(read_v0(m).solution);
}

TEST_CASE("layout 0 reader: row cap, nested messages and their failures") {
    SolutionV0 m;
    m.num_samples = 1'000'000'000'000;
    m.sample_len = 1;
    // A removed position takes no values, so no list could run out and end the row loop; the cap
    // alone stops a count like this. The message has 7 + 2 + 3 = 12 bytes, which allows 96 rows.
    m.sample_types = hex("04");
    auto out = read_v0(m);
    REQUIRE(out.error);
    CHECK_EQ(out.error->text, "decoding failed: num_samples 1000000000000 exceeds what a message of 12 bytes can hold");

    // A nested vector given twice merges its flags.
    const Bytes twice = hex("08 01 82 01 0a 0a 03 0a 01 01 0a 03 0a 01 00");
    out = read_v0(twice);
    REQUIRE(out.solution);
    CHECK(out.solution->constraints == std::optional<std::vector<FlagRow>>(std::vector<FlagRow>{{true, false}}));

    // Flag rows are decoded in place, so a failure inside them collects the names from the
    // innermost message outward.
    const std::vector<std::pair<Bytes, std::string>> rows = {
        {hex("82 01 04 0a 02 0a 05"), "BoolVec.values: OptBoolVec.vector: SerSolution.constraints: buffer underflow"},
        {hex("8a 01 02 08 01"),
         "OptBoolVec.vector: SerSolution.variable_bounds: invalid wire type: Varint (expected LengthDelimited)"},
        {hex("2a 01 80"), "SerSolution.spins: invalid varint"},
        {hex("92 01 01 ff"), "SerSolution.sense: invalid string value: data is not UTF-8 encoded"},
    };
    for (const auto& [payload, text] : rows) {
        out = read_v0(payload);
        if (!out.error || out.error->text != wire_text(text))
            FAIL_TEXT(text + " <- " + (out.error ? out.error->text : "no error"));
    }
}

// ---------------------------------------------------------------- timings

TEST_CASE("timing conversion: seconds as doubles, rounded back to the nearest nanosecond") {
    const auto back = [](double seconds) { return ser::timing_from_ser({seconds, 0.0, std::nullopt}).start; };
    CHECK(back(1714564800.0) == WallTime{1714564800, 0});
    CHECK(back(1714564801.25) == WallTime{1714564801, 250000000});
    // This is 999999999.6 ns, which rounds up to a full second; the carry must go into the seconds
    // and not leave a nanosecond part of 1000000000.
    CHECK(back(0.9999999996) == WallTime{1, 0});
    CHECK(back(1e-10) == WallTime{0, 0});
    CHECK(back(1e-7) == WallTime{0, 100});
    // Negative zero counts as zero, not as a negative time.
    CHECK(back(-0.0) == WallTime{0, 0});
    CHECK(back(std::ldexp(1.0, -1074)) == WallTime{0, 0});
    // Exact ties (2^-10 s is 976562.5 ns) go to the even nanosecond.
    CHECK(back(std::ldexp(1.0, -10)) == WallTime{0, 976562});
    // Here the tie is 2929687.5 ns and the even neighbour is the upper one, so both directions of
    // the rule are covered.
    CHECK(back(3 * std::ldexp(1.0, -10)) == WallTime{0, 2929688});
    CHECK(back(std::ldexp(1.0, 62)) == WallTime{INT64_C(1) << 62, 0});
    // Doubles just below 2^63 are 1024 apart, so the nearest one is 2^63 - 1024, which equals
    // INT64_MAX - 1023.
    CHECK(back(std::nextafter(std::ldexp(1.0, 63), 0.0)).seconds == INT64_MAX - 1023);

    // Turns the panic into its text, so that the order of the checks can be read from which
    // message appears.
    const auto failure = [](double start, double end) {
        try {
            (void)ser::timing_from_ser({start, end, std::nullopt});
        } catch (const Panic& p) {
            return p.text();
        }
        return std::string("no panic");
    };
    const std::string negative = "cannot convert float seconds to Duration: value is negative";
    const std::string too_big = "cannot convert float seconds to Duration: value is either too big or NaN";
    const std::string overflow = "overflow when adding duration to instant";
    CHECK_EQ(failure(-1.0, 0.0), negative);
    CHECK_EQ(failure(-std::numeric_limits<double>::infinity(), 0.0), negative);
    // This would round to zero nanoseconds, yet it is refused: the sign is checked before any
    // rounding.
    CHECK_EQ(failure(0.0, -1e-300), negative);
    CHECK_EQ(failure(kNaN, 0.0), too_big);
    CHECK_EQ(failure(-kNaN, 0.0), too_big);
    CHECK_EQ(failure(std::numeric_limits<double>::infinity(), 0.0), too_big);
    CHECK_EQ(failure(std::ldexp(1.0, 64), 0.0), too_big);
    // 2^63 seconds still make a valid duration, since those go up to 2^64, but adding them to the
    // epoch exceeds the signed 64-bit seconds of the clock time.
    CHECK_EQ(failure(std::ldexp(1.0, 63), 0.0), overflow);
    CHECK_EQ(failure(std::ldexp(1.0, 63), -1.0), overflow);  // start first

    // Writing: seconds plus nanoseconds / 1e9; qpu copied, 0.0 written.
    const auto m = ser::timing_to_ser(Timing{{1714564800, 0}, {1714564801, 250000000}, 0.0});
    REQUIRE(m.has_value());
    CHECK((m->start == 1714564800.0 && m->end == 1714564801.25 && m->qpu == std::optional<double>(0.0)));
    CHECK(m->encode() == hex("09 00 00 00 b0 8b 8c d9 41 11 00 00 50 b0 8b 8c d9 41 19 00 00 00 00 00 00 00 00"));
    // The qpu value is copied without conversion to a duration, so even a negative NaN passes
    // where it would be fatal as a start or end.
    const auto q = ser::timing_from_ser({0.0, 0.0, -kNaN});
    CHECK((q.qpu && std::isnan(*q.qpu)));
}

TEST_CASE("timing through the readers: failures end the decode") {
    SolutionV1 m = minimal_v1(0);
    m.timing = ser::SerTiming{1714564800.0, 1714564801.25, 0.5}.encode();
    auto out = read_v1(m);
    REQUIRE(out.solution);
    CHECK(Timing::eq(*out.solution->timing, Timing{{1714564800, 0}, {1714564801, 250000000}, 0.5}));
    // An empty message is still a present timing; its unset fields read as zero times and no qpu
    // value.
    m.timing = Bytes{};
    out = read_v1(m);
    REQUIRE(out.solution);
    CHECK(Timing::eq(*out.solution->timing, Timing{}));
    m.timing = ser::SerTiming{-1.0, 0.0, std::nullopt}.encode();
    CHECK_EQ(read_v1(m).panic.value_or(""), "cannot convert float seconds to Duration: value is negative");

    SolutionV0 v0 = example_v0();
    // Malformed bytes give an error value, while well-formed seconds out of range, as in the case
    // after this, end in a panic.
    v0.timing = hex("08 01");
    const auto bad = read_v0(v0);
    REQUIRE(bad.error);
    CHECK_EQ(bad.error->text, wire_text("SerTiming.start: invalid wire type: Varint (expected SixtyFourBit)"));
    v0.timing = ser::SerTiming{std::ldexp(1.0, 63), 0.0, std::nullopt}.encode();
    CHECK_EQ(read_v0(v0).panic.value_or(""), "overflow when adding duration to instant");
}

// ---------------------------------------------------------------- robustness

TEST_CASE("damaged solution blobs never crash: a seeded mutation loop over both layouts") {
    std::vector<Bytes> seeds;
    // Four seeds result: both layouts, each plain and compressed, so damage hits the messages
    // directly as well as the compressed data.
    for (const bool compress : {false, true}) {
        seeds.push_back(*ser::encode_solution(rich_solution(), compress, 3));
        SolutionV0 m = example_v0();
        m.spins = {1, -1};
        // The codes put a removed position in the middle and a Spin column at the end, so
        // sample_len and the spins list must grow with them for the seed to stay readable.
        m.sample_types = hex("00 04 03 01");
        m.sample_len = 4;
        m.obj_values = {1.0, 2.0};
        m.best_sample_idx = 1;
        m.constraints = {flags({true, false}), flags({true})};
        m.variable_bounds = {flags({true}), flags({true})};
        m.timing = ser::SerTiming{1.5, 2.5, 0.25}.encode();
        // Layout 0 has no writer in the system, so the message is encoded by the test support and
        // wrapped with layout number 0.
        seeds.push_back(*ser::wrap_blob(encode_v0(m), 0, compress, 3));
    }
    std::mt19937_64 rng(2024);
    // Returns 0 for an empty range, which avoids a modulo by zero.
    const auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
    int decoded = 0, errors = 0, panics = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes b = seeds[below(seeds.size())];
        // One to three changes per round: flip a bit, cut the blob at a random length, or
        // overwrite a byte. An earlier cut may leave nothing, hence the empty checks.
        for (int e = 1 + static_cast<int>(below(3)); e > 0; --e) {
            switch (below(3)) {
                case 0: if (!b.empty()) b[below(b.size())] ^= static_cast<std::uint8_t>(1u << below(8)); break;
                case 1: b.resize(below(b.size() + 1)); break;
                default: if (!b.empty()) b[below(b.size())] = static_cast<std::uint8_t>(rng()); break;
            }
        }
        try {
            auto s = ser::decode_solution_blob(b);
            if (!s) {
                ++errors;
                CHECK(!s.error().text.empty());
                continue;
            }
            ++decoded;
            // NaN is unequal to itself, so a record equals its own clone exactly when its debug
            // text shows no NaN.
            CHECK(s->eq(s->clone()) == !debug(*s).contains("NaN"));
            (void)solution_debug(*s, true);
            (void)ser::encode_solution(*s, true, 1);  // a refusal is fine; a crash is not
        } catch (const Panic&) {
            // A panic is an accepted outcome for a damaged blob. It may also come from the calls
            // after decoding, so one round can count as decoded and as a panic.
            ++panics;
        }
    }
    // All three outcomes must occur; otherwise the changes would be too mild or too harsh to
    // exercise one of the paths.
    CHECK(decoded > 0);
    CHECK(errors > 0);
    CHECK(panics > 0);
}

}  // namespace
