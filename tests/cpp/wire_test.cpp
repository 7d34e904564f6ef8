// The proto3 wire codec: varints, the canonical field writer and the reader
// with its error values. Golden bytes were produced by a separate small
// encoder and reviewed by hand.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_text.hpp"
#include "testing.hpp"
#include "core/panic.hpp"
#include "serialization/bytes.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/output_copy.hpp"
#include "serialization/wire/reader.hpp"
#include "serialization/wire/utf8.hpp"
#include "serialization/wire/varint.hpp"
#include "serialization/wire/writer.hpp"

namespace {

using orvane::ser::Bytes;
using orvane::ser::ByteView;
namespace wire = orvane::ser::wire;
using wire::DecodeErr;
using wire::DecodeError;
using wire::WireType;
using byte_text::cat;
using byte_text::hex;
using byte_text::mutated;

// Appends the whole of `part` n times over, so n = 0 or an empty `part` gives an empty result. The
// group nesting test uses it to lay down 100 or 101 opening keys followed by as many closing ones.
Bytes repeat(const Bytes& part, std::size_t n) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The reference encoder for the run tests: it sizes the buffer first and then writes exactly that
// many bytes, because write_varint is given no end pointer. 300 needs two bytes and gives AC 02.
// The table of golden bytes below checks it, so the random tests can build their expected output
// from it.
Bytes varint(std::uint64_t v) {
    Bytes out(wire::varint_size(v));
    wire::write_varint(out.data(), v);
    return out;
}

/// `bytes` after `lead` bytes of 0x80, in a heap allocation of exactly that
/// size: the address sanitizer catches a read past the last byte, which the
/// spare capacity of a vector would hide.
class ExactRun {
public:
    // `lead` moves the view away from the start of the allocation, which changes its alignment
    // while its end still meets the end of the allocation. The initializers read the parameters
    // and not the members, so they don't depend on the order in which the members are declared.
    explicit ExactRun(ByteView bytes, std::size_t lead = 0)
        : data_(std::make_unique_for_overwrite<std::uint8_t[]>(lead + bytes.size())), lead_(lead), size_(bytes.size()) {
        // make_unique_for_overwrite leaves the array uninitialized, so this fill and the copy
        // after it together have to cover all lead + size bytes.
        std::fill_n(data_.get(), lead, std::uint8_t{0x80});
        std::copy(bytes.begin(), bytes.end(), data_.get() + lead);
    }
    // Borrows the allocation, so the ExactRun has to outlive the view. Keep it in a named
    // variable, as the tests do, instead of taking the view of a temporary.
    ByteView view() const { return {data_.get() + lead_, size_}; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t lead_;
    std::size_t size_;
};

// ---------------------------------------------------------------- a probe message

enum class InnerField : std::uint32_t { value = 1, tags = 2 };
// The strings are what error paths print: a failure in field 1 of this message reads
// "Inner.value". The 2 is the number of rows and has to follow the enum when a field is added.
constexpr wire::MessageSpec<InnerField, 2> inner_spec{"Inner", {{
    {InnerField::value, "value", wire::FieldKind::varint},
    {InnerField::tags, "tags", wire::FieldKind::packed},
}}};
// The type of the argument picks the table and its value is ignored. Each field enum in these
// tests has an overload like this one, so a new probe message needs its enum, its spec and this
// function together.
constexpr const auto& message_spec(InnerField) noexcept { return inner_spec; }

// The numbers cover the key sizes. A key is the number shifted left by three, plus the wire type:
// 15 as a record gives 122, the single byte 7A, while 16 as a fixed64 gives 129, which takes two
// bytes, 81 01. The last one, 536870911, is 2^29 - 1, the largest number proto3 allows, and its
// varint key fills five bytes: F8 FF FF FF 0F.
enum class ProbeField : std::uint32_t {
    u32 = 1, u64 = 2, i64 = 3, flag = 4, real = 5, data = 6, text = 7, i32 = 8,
    u32s = 9, reals = 10, flags = 11, texts = 12, blobs = 13, i64s = 14, inner = 15,
    qpu = 16, best = 17, timing = 18, far = 536870911,
};
// One row per enumerator, in the same ascending order. `packed` marks repeated numbers, which
// share one record when written, and `records` marks repeated strings or bytes, which get a record
// for each element. A field that is optional in Probe has the same kind as a plain one: presence
// shows in the choice of writer call, not here.
constexpr wire::MessageSpec<ProbeField, 19> probe_spec{"Probe", {{
    {ProbeField::u32, "u32", wire::FieldKind::varint},
    {ProbeField::u64, "u64", wire::FieldKind::varint},
    {ProbeField::i64, "i64", wire::FieldKind::varint},
    {ProbeField::flag, "flag", wire::FieldKind::varint},
    {ProbeField::real, "real", wire::FieldKind::fixed64},
    {ProbeField::data, "data", wire::FieldKind::record},
    {ProbeField::text, "text", wire::FieldKind::record},
    {ProbeField::i32, "i32", wire::FieldKind::varint},
    {ProbeField::u32s, "u32s", wire::FieldKind::packed},
    {ProbeField::reals, "reals", wire::FieldKind::packed},
    {ProbeField::flags, "flags", wire::FieldKind::packed},
    {ProbeField::texts, "texts", wire::FieldKind::records},
    {ProbeField::blobs, "blobs", wire::FieldKind::records},
    {ProbeField::i64s, "i64s", wire::FieldKind::packed},
    {ProbeField::inner, "inner", wire::FieldKind::record},
    {ProbeField::qpu, "qpu", wire::FieldKind::fixed64},
    {ProbeField::best, "best", wire::FieldKind::varint},
    {ProbeField::timing, "timing", wire::FieldKind::record},
    {ProbeField::far, "far", wire::FieldKind::varint},
}}};
constexpr const auto& message_spec(ProbeField) noexcept { return probe_spec; }
// Checked while compiling, so a bad row in this table stops the build. The table of BadField
// further down has no such assertion, since its numbers lie outside the allowed range.
static_assert(probe_spec.well_formed());

// Holds no doubles, so the memberwise comparison is exact and `same` can rely on it through the
// optional in Probe.
struct Inner {
    std::uint64_t value = 0;
    std::vector<std::uint32_t> tags;
    friend bool operator==(const Inner&, const Inner&) = default;
};

// Has no operator== of its own, because the default one would call two equal NaNs different and
// -0.0 equal to 0.0; use `same` instead. The plain members can't tell an absent field from one
// that holds its default value. The optional ones can, and the encoder writes them whenever they
// hold a value, zero or empty included.
struct Probe {
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    bool flag = false;
    double real = 0.0;
    Bytes data;
    std::string text;
    std::int32_t i32 = 0;
    std::vector<std::uint32_t> u32s;
    std::vector<double> reals;
    std::vector<bool> flags;
    std::vector<std::string> texts;
    std::vector<Bytes> blobs;
    std::vector<std::int64_t> i64s;
    std::optional<Inner> inner;
    std::optional<double> qpu;
    std::optional<std::uint64_t> best;
    std::optional<Bytes> timing;
    std::uint32_t far = 0;
};

// Gives doubles an exact identity: -0.0 becomes 0x8000000000000000 and 0.0 becomes 0, although the
// two compare equal as doubles, and a NaN matches itself.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

/// Equality with doubles compared bit for bit (NaN equals itself, -0.0 differs from 0.0).
bool same(const Probe& a, const Probe& b) {
    // The sizes are compared first because the loop indexes both lists by the length of x.
    auto same_reals = [](const std::vector<double>& x, const std::vector<double>& y) {
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (bits(x[i]) != bits(y[i])) return false;
        }
        return true;
    };
    // Presence is compared before the values, so both optionals are known to agree when they are
    // read. If both are empty, !a.qpu ends the test before either is dereferenced.
    const bool same_qpu = a.qpu.has_value() == b.qpu.has_value() && (!a.qpu || bits(*a.qpu) == bits(*b.qpu));
    // For inner, best and timing the comparison of the optionals also covers presence: an absent
    // value differs from a present one that is zero or empty, which is the difference the optional
    // writer calls must preserve.
    return a.u32 == b.u32 && a.u64 == b.u64 && a.i64 == b.i64 && a.flag == b.flag && bits(a.real) == bits(b.real) &&
           a.data == b.data && a.text == b.text && a.i32 == b.i32 && a.u32s == b.u32s && same_reals(a.reals, b.reals) &&
           a.flags == b.flags && a.texts == b.texts && a.blobs == b.blobs && a.i64s == b.i64s && a.inner == b.inner &&
           same_qpu && a.best == b.best && a.timing == b.timing && a.far == b.far;
}

// Templated on the writer because encode_message runs its callback in more than one pass. The
// calls therefore have to be the same each time and depend on nothing but `m`. They stand in
// ascending field number, which is what makes the output canonical; a new field belongs at the
// place its number gives it.
template <class W>
void encode_fields(W& w, const Probe& m) {
    w.uint32(ProbeField::u32, m.u32);
    w.uint64(ProbeField::u64, m.u64);
    w.int64(ProbeField::i64, m.i64);
    w.boolean(ProbeField::flag, m.flag);
    w.real(ProbeField::real, m.real);
    w.bytes(ProbeField::data, m.data);
    w.string(ProbeField::text, m.text);
    w.int32(ProbeField::i32, m.i32);
    w.packed_uint32(ProbeField::u32s, m.u32s);
    w.packed_double(ProbeField::reals, m.reals);
    w.packed_bool(ProbeField::flags, m.flags);
    w.repeated_string(ProbeField::texts, m.texts);
    w.repeated_bytes(ProbeField::blobs, m.blobs);
    w.packed_int64(ProbeField::i64s, m.i64s);
    // The presence test is made here, not by the writer. A present Inner with default contents is
    // still written, as the key and a zero length: 7A 00.
    if (m.inner) {
        // The parameter is `auto&` so that the nested writer can have whatever type the current
        // pass hands over.
        w.message(ProbeField::inner, [&](auto& iw) {
            iw.uint64(InnerField::value, m.inner->value);
            iw.packed_uint32(InnerField::tags, m.inner->tags);
        });
    }
    // These three write any value that is present. An optional double of 0.0 gives 81 01 and eight
    // zero bytes, where the plain `real` above would write nothing.
    w.optional_real(ProbeField::qpu, m.qpu);
    w.optional_uint64(ProbeField::best, m.best);
    w.optional_bytes(ProbeField::timing, m.timing);
    w.uint32(ProbeField::far, m.far);
}

// The lambda takes `auto&` for the same reason as the nested one in encode_fields: encode_message
// chooses the writer type.
Bytes encode(const Probe& m) {
    return wire::encode_message([&](auto& w) { encode_fields(w, m); });
}

/// Every value of a repeated number field into a list (the library's sinks
/// hold what a bound allows; these hold all), converted by `Convert`.
template <class List, class Convert>
struct ListOf {
    // A borrowed reference: the sink is made for a single reader call and appends to a list that
    // outlives it. Earlier elements stay, which is how several occurrences of one field add up.
    List& out;
    // With the largest possible room no list is ever full for this sink, so there is nothing for
    // `pass` to keep track of and its body is empty.
    static constexpr std::uint64_t room() noexcept { return UINT64_MAX; }
    // decode_each delivers raw 64-bit values and Convert turns each into the element type. With
    // AsU32 a varint of 2^32 + 5 arrives as 5; with AsBool anything but zero becomes true.
    void take(ByteView run, std::size_t n) {
        wire::decode_each(run, n, [&](std::uint64_t v) { out.push_back(Convert{}(v)); });
    }
    static constexpr void pass(std::size_t) noexcept {}
};
// The counterpart of ListOf for doubles. Fixed-width values need no varint decoding, so `take`
// receives a pointer to raw bytes and hands them to append_doubles in one go.
struct DoublesOf {
    std::vector<double>& out;
    static constexpr std::uint64_t room() noexcept { return UINT64_MAX; }
    void take(const std::uint8_t* bytes, std::size_t n) { wire::append_doubles(out, bytes, n); }
    static constexpr void pass(std::size_t) noexcept {}
};
// emplace_back copies the text out of the view. Keeping the view instead would be wrong, since its
// bytes belong to the input, and a source such as PieceSource below frees its window on every
// refill.
struct TextsOf {
    std::vector<std::string>& out;
    static constexpr bool holds(std::size_t) noexcept { return true; }
    void take(std::string_view text) { out.emplace_back(text); }
    static constexpr void pass() noexcept {}
};

// Convert comes first in the parameter list so that callers can name it alone, as in
// read_all<wire::AsU32>(r, m.u32s), and leave the list and the reader type to deduction.
template <class Convert, class List, class R>
void read_all(R& r, List& out) {
    ListOf<List, Convert> sink{out};
    r.varints(sink);
}

// The loop checks no single read. A failure stays in the reader, next() then ends the loop, and
// finish() returns either the error or the message. This is why the cases can be one-liners, and
// why the message has to go out through finish() and not straight from here.
std::expected<Probe, DecodeError> read_probe(wire::Reader<ProbeField>& r) {
    Probe m;

    while (r.next()) {
        switch (r.tag()) {
            // The single-value cases assign to the member, so when a field occurs twice the later
            // value replaces the earlier one: 08 05 08 07 leaves 7.
            case ProbeField::u32: r.uint32(m.u32); break;
            case ProbeField::u64: r.uint64(m.u64); break;
            case ProbeField::i64: r.int64(m.i64); break;
            case ProbeField::flag: r.boolean(m.flag); break;
            case ProbeField::real: r.real(m.real); break;
            case ProbeField::data: r.bytes(m.data); break;
            case ProbeField::text: r.string(m.text); break;
            case ProbeField::i32: r.int32(m.i32); break;
            case ProbeField::u32s: read_all<wire::AsU32>(r, m.u32s); break;
            case ProbeField::reals: {
                DoublesOf sink{m.reals};
                r.doubles(sink);
                break;
            }
            case ProbeField::flags: read_all<wire::AsBool>(r, m.flags); break;
            case ProbeField::texts: {
                TextsOf sink{m.texts};
                r.strings(sink);
                break;
            }
            case ProbeField::blobs: {
                // Read into a local first and appended once the read has succeeded, so that a
                // record cut short leaves no partial element in the list. It is the one case that
                // must ask failed() itself, because the append is done here and not by a sink.
                Bytes blob;
                r.bytes(blob);
                if (!r.failed()) m.blobs.push_back(std::move(blob));
                break;
            }
            case ProbeField::i64s: read_all<wire::AsI64>(r, m.i64s); break;
            case ProbeField::inner:
                // An Inner from an earlier occurrence is kept, so a later one merges into it: 7A
                // 02 08 05 followed by 7A 02 10 09 gives value 5 and tags {9}. It is created
                // before the record is read, so 7A 00 also yields a present, empty Inner.
                if (!m.inner) m.inner.emplace();
                // The callback gets a reader for the nested record and runs it until next()
                // returns false. Errors inside need no handling here: they pick up the names of
                // the inner field and then of Probe.inner on their way out.
                r.message<InnerField>([&](wire::Reader<InnerField>& ir) {
                    while (ir.next()) {
                        switch (ir.tag()) {
                            case InnerField::value: ir.uint64(m.inner->value); break;
                            case InnerField::tags: read_all<wire::AsU32>(ir, m.inner->tags); break;
                            default: ir.skip(); break;
                        }
                    }
                });
                break;
            case ProbeField::qpu: r.real(m.qpu); break;
            case ProbeField::best: r.uint64(m.best); break;
            case ProbeField::timing: r.bytes(m.timing); break;
            case ProbeField::far: r.uint32(m.far); break;
            // An unknown field still has to be consumed, value and all, before next() can find the
            // following key.
            default: r.skip(); break;
        }
    }
    return r.finish(std::move(m));
}

std::expected<Probe, DecodeError> decode(wire::Input in) {
    // Named because read_probe takes the reader by reference and keeps using it until finish().
    wire::Reader<ProbeField> r(in);
    return read_probe(r);
}

/// The decode failure text of `in`, or "ok".
std::string failure(ByteView in) {
    // This overload takes raw bytes and the one below takes hex text. A string literal or a const
    // char* goes to the hex overload, a Bytes value to this one.
    const auto result = decode(in);
    return result ? std::string("ok") : result.error().text();
}

// The temporary made by hex() lives until the end of the full expression, which is long enough for
// the view passed on, as the result is a string of its own.
std::string failure(std::string_view hex_text) { return failure(hex(hex_text)); }

constexpr std::string_view prefix = "failed to decode Protobuf message: ";

// The expected text of a failure: msg("invalid varint") gives the common prefix with "invalid
// varint" after it. Tests compare whole strings, so a change in wording or in the order of the
// field names shows up.
std::string msg(std::string_view rest) { return std::string(prefix) + std::string(rest); }

// ---------------------------------------------------------------- varints

TEST_CASE("varints of one to ten bytes encode, size and decode") {
    struct Row {
        std::uint64_t value;
        const char* bytes;
    };
    // The rows sit on the edges where the size changes, such as 127 and 128 or 16383 and 16384,
    // and cover all ten sizes. 300 shows the grouping: its low seven bits are 44, written as AC
    // with the continuation bit, and the rest is 2. The tenth byte has only bit 63 left to carry,
    // so it is 01 for both values that reach it.
    const Row rows[] = {
        {0, "00"},
        {1, "01"},
        {127, "7F"},
        {128, "80 01"},
        {300, "AC 02"},
        {16383, "FF 7F"},
        {16384, "80 80 01"},
        {2097151, "FF FF 7F"},
        {2097152, "80 80 80 01"},
        {268435456, "80 80 80 80 01"},
        {34359738368ULL, "80 80 80 80 80 01"},
        {4398046511104ULL, "80 80 80 80 80 80 01"},
        {562949953421312ULL, "80 80 80 80 80 80 80 01"},
        {72057594037927936ULL, "80 80 80 80 80 80 80 80 01"},
        {9223372036854775807ULL, "FF FF FF FF FF FF FF FF 7F"},
        {9223372036854775808ULL, "80 80 80 80 80 80 80 80 80 01"},
        {18446744073709551615ULL, "FF FF FF FF FF FF FF FF FF 01"},
    };
    for (const Row& row : rows) {
        const Bytes expected = hex(row.bytes);
        CHECK_EQ(wire::varint_size(row.value), expected.size());
        CHECK_EQ(varint(row.value), expected);

        // Written eight bytes at a time into room for sixteen: the same bytes.
        Bytes room(16, 0xEE);
        // The wide writer may store past the end of the varint, which is why it gets sixteen
        // bytes. Its return value tells how many count, and the comparison after it looks at those
        // alone.
        CHECK(wire::write_varint_wide(room.data(), row.value) == room.data() + expected.size());
        CHECK(std::equal(expected.begin(), expected.end(), room.begin()));

        // Decoding stops right after the varint, whatever follows: bytes to
        // read one by one, or enough to read eight at a time.
        for (const std::size_t after : {std::size_t{0}, std::size_t{2}, std::size_t{16}}) {
            // 0x55 has its top bit clear, so a decoder that ran on would take it for another
            // complete varint and the position check would fail.
            const Bytes input = cat({expected, Bytes(after, 0x55)});
            const std::uint8_t* pos = input.data();
            // A value that no row holds, so a decoder that reports success without storing its
            // result is caught.
            std::uint64_t value = 12345;
            CHECK(wire::decode_varint(pos, input.data() + input.size(), value));
            CHECK_EQ(value, row.value);
            CHECK(pos == input.data() + expected.size());
            // decode_checked_varint is given no end pointer. It is tried only with sixteen bytes
            // after the varint, where reading ahead stays inside the input.
            if (after == 16) {
                pos = input.data();
                CHECK_EQ(wire::decode_checked_varint(pos), row.value);
                CHECK(pos == input.data() + expected.size());
            }
        }
    }
}

TEST_CASE("varints counted eight bytes at a time: the count of well-formed runs, nothing for others") {
    struct Row {
        const char* bytes;
        // An empty optional means that the run is not a whole number of valid varints. That is a
        // different answer from 0, which an empty run gets.
        std::optional<std::size_t> count;
    };
    const Row rows[] = {
        {"", 0},
        {"00 7F 80 01", 3},
        {"FF FF FF FF FF FF FF FF FF 01 05", 2},           // ten bytes, then one
        {"05 FF FF FF FF FF FF FF FF 7F 05", 3},           // nine bytes across a word
        {"FF FF FF FF FF FF FF FF FF 02", std::nullopt},   // tenth byte beyond bit 63
        {"80 80 80 80 80 80 80 80 80 80 01", std::nullopt},  // eleven bytes
        {"01 02 80", std::nullopt},                        // the last one runs past the end
    };
    for (const Row& row : rows) CHECK(wire::count_varints(hex(row.bytes)) == row.count);

    // Runs of random lengths and values, damaged or not, at every alignment:
    // a count exactly when reading one by one reads them all.
    std::mt19937_64 rng(5);
    // The seed is fixed, so a failing round comes back on the next run. Reading one by one with
    // decode_varint is the yardstick for the fast counter.
    for (int round = 0; round < 6000; ++round) {
        Bytes run;
        // Short runs, and runs over several blocks of 64 bytes.
        const int values = static_cast<int>(round % 2 == 0 ? rng() % 12 : rng() % 80);
        for (int i = 0; i < values; ++i) {
            // The random shift spreads the bit lengths from 1 to 64; unshifted values would nearly
            // all need nine or ten bytes. The language evaluates the left operand of a shift
            // first, so the two draws happen in a fixed order.
            const std::uint64_t v = rng() >> (rng() % 64);
            run = cat({run, varint(v)});
        }
        // Damages one byte in about a third of the runs that are not empty. The new byte may still
        // form valid varints, possibly a different number of them, so the expected count has to be
        // worked out afterwards and not taken from `values`.
        if (!run.empty() && rng() % 3 == 0) run[rng() % run.size()] = static_cast<std::uint8_t>(rng());
        const std::size_t shift = rng() % 8;
        const Bytes input = cat({Bytes(shift, 0), run});
        // Starts the run 0 to 7 bytes into the buffer, so that the word-wise code meets it at
        // different alignments. The view borrows `input`, which has to stay alive through the
        // round.
        const ByteView view = ByteView(input).subspan(shift);
        // Starts as an engaged 0, so an empty run expects a count of 0. The first varint that
        // fails empties it and ends the loop, however many were read before.
        std::optional<std::size_t> one_by_one = 0;
        for (const std::uint8_t* pos = view.data(); pos < view.data() + view.size();) {
            std::uint64_t v = 0;
            if (!wire::decode_varint(pos, view.data() + view.size(), v)) {
                one_by_one.reset();
                break;
            }
            ++*one_by_one;
        }
        CHECK(wire::count_varints(view) == one_by_one);
    }
}

/// Values of every varint size, small ones and negative ones more often.
std::vector<std::int64_t> varied_values(std::mt19937_64& rng, std::size_t n) {
    std::vector<std::int64_t> values(n);
    for (auto& v : values) {
        // Two of the four cases fall through to the default, which covers all sizes. The other two
        // favour small numbers and their negatives. As 64-bit two's complement a negative value
        // needs all ten bytes, so those cases put the shortest and the longest encodings side by
        // side.
        switch (rng() % 4) {
            case 0: v = static_cast<std::int64_t>(rng() % 300); break;
            case 1: v = -static_cast<std::int64_t>(rng() % 300); break;
            default: v = static_cast<std::int64_t>(rng() >> (rng() % 64)); break;
        }
    }
    return values;
}

/// Each way of reading and writing runs of varints on this processor: the
/// portable build, and the BMI2 and AVX-512 builds where the processor has them.
struct RunBuild {
    // The signatures come from the portable functions, so each other build has to match them
    // exactly or the table won't compile.
    const char* name;
    decltype(&wire::detail::decode_varints_portable) decode;
    decltype(&wire::detail::write_varints_portable) write;
};
std::vector<RunBuild> run_builds() {
    // "chosen" goes through the functions that callers use, while the other rows call one build
    // directly. Testing the chosen one alone would leave the remaining builds untried on this
    // processor.
    std::vector<RunBuild> builds = {{"portable", &wire::detail::decode_varints_portable,
                                     &wire::detail::write_varints_portable},
                                    {"chosen", &wire::decode_varints, &wire::write_varints}};
#if defined(ORVANE_HAVE_BMI2_VARINTS)
    // Two conditions are needed: the macro guards names that exist only when that build was
    // compiled in, and the processor check avoids running instructions it lacks, which would end
    // the process.
    if (__builtin_cpu_supports("bmi2"))
        builds.push_back({"bmi2", &wire::detail::decode_varints_bmi2, &wire::detail::write_varints_bmi2});
#endif
#if defined(ORVANE_HAVE_AVX512_VARINTS)
    // This row pairs the AVX-512 decoder with the BMI2 writer, so it asks for bmi2 as well. The
    // AVX-512 writer has its own row in write_builds.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("bmi2"))
        builds.push_back({"avx512 decoding", &wire::detail::decode_varints_avx512, &wire::detail::write_varints_bmi2});
#endif
    return builds;
}

TEST_CASE("runs of varints: written and decoded as one by one, at every length and alignment") {
    std::mt19937_64 rng(77);
    for (const RunBuild& build : run_builds()) {
        CAPTURE(build.name);
        for (int round = 0; round < 400; ++round) {
            // The first hundred rounds go through the lengths 0 to 99 one after another, so that
            // no short length is left to chance; the later ones draw a length below 700.
            const std::size_t n = round < 100 ? static_cast<std::size_t>(round) : rng() % 700;
            const std::vector<std::int64_t> values = varied_values(rng, n);
            Bytes expected;
            for (const std::int64_t v : values) expected = cat({expected, varint(static_cast<std::uint64_t>(v))});
            CHECK_EQ(wire::varints_size(values), expected.size());

            // Written into room of exactly their size, after `shift` bytes.
            const std::size_t shift = rng() % 8;
            // The sixteen bytes of 0xEE at the end belong to the test, not to the writer, which is
            // told to stop at first + expected.size(). They must come through unchanged.
            Bytes room(shift + expected.size() + 16, 0xEE);
            std::uint8_t* const first = room.data() + shift;
            CHECK(build.write(values, first, first + expected.size()) == first + expected.size());
            CHECK(std::equal(expected.begin(), expected.end(), first));
            CHECK(std::all_of(room.begin() + static_cast<std::ptrdiff_t>(shift + expected.size()), room.end(),
                              [](std::uint8_t b) { return b == 0xEE; }));
            // One byte short: refused, nothing written at or past the end.
            if (!expected.empty()) {
                // The room is refilled first because the successful write above left its output
                // there, which would hide what the refused one stores.
                std::fill(room.begin(), room.end(), 0xEE);
                CHECK(build.write(values, first, first + expected.size() - 1) == nullptr);
                // The check starts at the shortened end, so it includes the byte that would have
                // been the last of the output. Bytes before that end are not checked: a refused
                // write may leave part of the values there.
                CHECK(std::all_of(room.begin() + static_cast<std::ptrdiff_t>(shift + expected.size() - 1), room.end(),
                                  [](std::uint8_t b) { return b == 0xEE; }));
            }

            // Decoded from a run that holds exactly them and ends where its
            // allocation ends, all or the first ones.
            const ExactRun exact(expected, shift);
            const ByteView run = exact.view();
            CHECK(wire::count_varints(run) == values.size());
            // In every third round fewer values are asked for than the run holds, which makes the
            // decoder stop in the middle. The test for an empty list comes first because the
            // remainder by zero is undefined.
            const std::size_t take = values.empty() ? 0 : (round % 3 == 0 ? rng() % values.size() : values.size());
            // One slot more than requested, set to 99. A decoder that stores whole blocks and
            // spills past `take` changes it.
            std::vector<std::int64_t> back(take + 1, 99);
            const std::uint8_t* const after = build.decode(run, take, back.data());
            CHECK(std::equal(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(take), back.begin()));
            CHECK_EQ(back[take], 99);
            // Adds up the sizes of the values taken, so the returned pointer is checked even when
            // more varints follow: it must stand right behind the last value delivered.
            std::size_t used = 0;
            for (std::size_t i = 0; i < take; ++i) used += wire::varint_size(static_cast<std::uint64_t>(values[i]));
            CHECK(after == run.data() + used);
        }
    }
}

/// Each way of sizing and writing runs of varints on this processor.
struct WriteBuild {
    // Like RunBuild, but with the size function in place of the decoder, since a writer is handed
    // room that was sized beforehand and the two have to agree.
    const char* name;
    decltype(&wire::detail::varints_size_portable) size;
    decltype(&wire::detail::write_varints_portable) write;
};
std::vector<WriteBuild> write_builds() {
    std::vector<WriteBuild> builds = {
        {"portable", &wire::detail::varints_size_portable, &wire::detail::write_varints_portable},
        {"chosen", &wire::varints_size, &wire::write_varints}};
#if defined(ORVANE_HAVE_BMI2_VARINTS)
    // Sizing is done by the portable function here, so this row is about the BMI2 writer alone.
    if (__builtin_cpu_supports("bmi2"))
        builds.push_back({"bmi2", &wire::detail::varints_size_portable, &wire::detail::write_varints_bmi2});
#endif
#if defined(ORVANE_HAVE_AVX512_VARINTS)
    // Asks for avx512cd in addition to what the decoder's row asks for. The features are separate
    // on x86, so a processor may qualify for one row and not for the other.
    if (__builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd") &&
        __builtin_cpu_supports("avx512vl"))
        builds.push_back({"avx512", &wire::detail::varints_size_avx512, &wire::detail::write_varints_avx512});
#endif
    return builds;
}

TEST_CASE("runs of varints: every build writes the portable build's bytes, up to the last byte of the room") {
    // Values of each size from 1 to 10 bytes: its smallest, its largest and
    // one between.
    std::mt19937_64 rng(31);
    // Eleven slots so that the size itself is the index; slot 0 stays empty.
    std::vector<std::vector<std::int64_t>> by_size(11);
    for (unsigned size = 1; size <= 10; ++size) {
        // For size 2 the bounds are 1 << 7 = 128 and (1 << 14) - 1 = 16383. Sizes 1 and 10 are
        // special: the smallest one-byte value is 0 and not 1, and for ten bytes the upper bound
        // would need a shift by 70, which is undefined on 64 bits.
        const std::uint64_t smallest = size == 1 ? 0 : std::uint64_t{1} << (7 * (size - 1));
        const std::uint64_t largest = size >= 10 ? ~std::uint64_t{0} : (std::uint64_t{1} << (7 * size)) - 1;
        for (const std::uint64_t v : {smallest, largest, smallest + rng() % (largest - smallest)}) {
            // Checks the bounds themselves before anything is built on them: a value filed under
            // the wrong size would quietly change what the runs below cover.
            REQUIRE_EQ(wire::varint_size(v), size);
            by_size[size].push_back(static_cast<std::int64_t>(v));
        }
    }
    // Runs of one size each, of the longest ones then the shortest ones (and
    // the other way round), which leave every room from one block's start to
    // the end, and of all sizes mixed; each cut at every length.
    const auto repeated = [&](unsigned size, std::size_t n) {
        // Draws among the three values stored for the size, so `size` has to be between 1 and 10.
        // It captures the generator by reference, so successive calls give different runs.
        std::vector<std::int64_t> run;
        for (std::size_t i = 0; i < n; ++i) run.push_back(by_size[size][rng() % 3]);
        return run;
    };
    std::vector<std::vector<std::int64_t>> runs;
    for (unsigned size = 1; size <= 10; ++size) runs.push_back(repeated(size, 40));
    // Twelve values of ten bytes against 24 of one byte: 120 bytes of output, then 24, or the
    // reverse. In one order the room left shrinks fast and then slowly, in the other slowly and
    // then fast, which moves the point where a block-wise writer has to give up its full blocks.
    const std::vector<std::int64_t> longest = repeated(10, 12), shortest = repeated(1, 24);
    runs.push_back(longest);
    runs.back().insert(runs.back().end(), shortest.begin(), shortest.end());
    runs.push_back(shortest);
    runs.back().insert(runs.back().end(), longest.begin(), longest.end());
    std::vector<std::int64_t> mixed;
    for (unsigned size = 1; size <= 10; ++size) mixed.insert(mixed.end(), by_size[size].begin(), by_size[size].end());
    for (int round = 0; round < 2; ++round) {
        std::shuffle(mixed.begin(), mixed.end(), rng);
        runs.push_back(mixed);
    }

    for (const auto& whole : runs) {
        // Cuts at every length from 0 up to and including the whole run, so each run ends once
        // after each of its values.
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            const std::span<const std::int64_t> values(whole.data(), n);
            Bytes expected;
            for (const std::int64_t v : values) expected = cat({expected, varint(static_cast<std::uint64_t>(v))});
            Bytes portable(expected.size() + 16, 0xEE);
            // The portable writer is itself held against the one-by-one encoding here, before its
            // output serves as the model for the other builds. These are REQUIRE because the
            // comparisons below mean nothing if this fails.
            REQUIRE(wire::detail::write_varints_portable(values, portable.data(), portable.data() + expected.size()) ==
                    portable.data() + expected.size());
            REQUIRE(std::equal(expected.begin(), expected.end(), portable.begin()));

            for (const WriteBuild& build : write_builds()) {
                CAPTURE(build.name);
                CAPTURE(n);
                CHECK_EQ(build.size(values), expected.size());
                // Room of exactly their size, then one to three bytes short:
                // refused, with nothing written at or past the end.
                for (std::size_t short_by = 0; short_by <= std::min<std::size_t>(3, expected.size()); ++short_by) {
                    Bytes room(expected.size() + 16, 0xEE);
                    std::uint8_t* const end = room.data() + expected.size() - short_by;
                    std::uint8_t* const after = build.write(values, room.data(), end);
                    if (short_by == 0) {
                        CHECK(after == end);
                        // Both rooms have the same length and were filled with 0xEE, so this also
                        // compares the sixteen bytes after the end, not just the varints.
                        CHECK(std::equal(room.begin(), room.end(), portable.begin()));
                    } else {
                        CHECK(after == nullptr);
                        CHECK(std::all_of(end, room.data() + room.size(), [](std::uint8_t b) { return b == 0xEE; }));
                    }
                }
            }
        }
    }
}

TEST_CASE("copies into the output: the bytes of memcpy and nothing beside them, at every length around the steps") {
    std::mt19937_64 rng(8);
    std::vector<std::size_t> lengths = {0, 1, 127, 128, 129, 255, 256, 1000};
    // Steps through each length on both sides of long_copy_bytes, where the copy may change its
    // method. The constant has to be at least 130: below that the unsigned subtraction would wrap
    // round to a huge number and the loop would quietly add nothing.
    for (std::size_t n = wire::long_copy_bytes - 130; n <= wire::long_copy_bytes + 260; ++n) lengths.push_back(n);
    lengths.push_back(80'000 + 37);
    for (const std::size_t n : lengths) {
        // Sixteen spare bytes, because the source starts up to 13 bytes in and n bytes must still
        // follow from there.
        Bytes from(n + 16);
        for (auto& b : from) b = static_cast<std::uint8_t>(rng());
        for (const std::size_t shift : {std::size_t{0}, std::size_t{3}, std::size_t{13}}) {
            CAPTURE(n);
            CAPTURE(shift);
            // The source at one offset, the output at another, 0xEE around it.
            Bytes room(n + 64, 0xEE);
            // Gives the output an alignment different from the source's: shifts 0, 3 and 13 put it
            // at 32, 47 and 33. With n + 64 bytes of room that leaves at least 32 guard bytes
            // before it and at least 17 after it, which the last two checks inspect.
            std::uint8_t* const out = room.data() + 32 + (shift * 5) % 32;
            const std::uint8_t* const source = from.data() + shift;
            wire::copy_to_output(out, source, n);
            CHECK(std::equal(source, source + n, out));
            CHECK(std::all_of(room.data(), out, [](std::uint8_t b) { return b == 0xEE; }));
            CHECK(std::all_of(out + n, room.data() + room.size(), [](std::uint8_t b) { return b == 0xEE; }));
        }
    }
}

TEST_CASE("runs of varints: decoded as one by one, or refused where one by one fails, reading only the run") {
    // Run under the address sanitizer, each run in an allocation of its own
    // size: varints of every size, some bytes damaged, some runs cut, and
    // bytes that are mostly no varints at all.
    std::mt19937_64 rng(78);
    for (const RunBuild& build : run_builds()) {
        CAPTURE(build.name);
        for (int round = 0; round < 1500; ++round) {
            Bytes run;
            // Every fifth round uses raw noise in which about two bytes in three have the
            // continuation bit forced on. That makes varints that are too long common, which
            // damaging a valid run rarely does.
            if (round % 5 == 0) {
                run.resize(rng() % 300);
                for (auto& b : run) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 0x80 | rng());
            } else {
                for (const std::int64_t v : varied_values(rng, rng() % 120))
                    run = cat({run, varint(static_cast<std::uint64_t>(v))});
                // Up to two bytes are replaced, about half of them by a byte with the continuation
                // bit set, which joins a varint to the one after it. One run in four is then cut,
                // perhaps in the middle of a value or down to nothing.
                for (std::size_t k = rng() % 3; k != 0 && !run.empty(); --k)
                    run[rng() % run.size()] = static_cast<std::uint8_t>(rng() % 2 == 0 ? 0x80 | rng() : rng());
                if (!run.empty() && rng() % 4 == 0) run.resize(rng() % run.size());
            }
            const ExactRun exact(run);
            const ByteView view = exact.view();
            // What one by one reads: the values and where each ends, up to the first failure.
            std::vector<std::int64_t> values;
            std::vector<const std::uint8_t*> ends;
            // `ends` records the position after each value, so the returned pointer can be checked
            // for any count. A failed read ends the loop; what lies beyond it plays no part in the
            // expected values.
            for (const std::uint8_t* pos = view.data(); pos < view.data() + view.size();) {
                std::uint64_t v = 0;
                if (!wire::decode_varint(pos, view.data() + view.size(), v)) break;
                values.push_back(static_cast<std::int64_t>(v));
                ends.push_back(pos);
            }
            // Half of the rounds ask for up to two values more than can be read, the others for
            // any number up to all of them. Asking for exactly the readable ones has to succeed
            // even if the next byte starts a broken varint, so a decoder may not reject a run for
            // damage it was not asked to reach.
            const std::size_t count = rng() % 2 == 0 ? values.size() + rng() % 3 : rng() % (values.size() + 1);
            std::vector<std::int64_t> out(count);
            const std::uint8_t* const after = build.decode(view, count, out.data());
            CAPTURE(round);
            if (count <= values.size()) {
                // For a count of zero there is no last value to look up, and the decoder has to
                // return the start of the run unchanged.
                CHECK(after == (count == 0 ? view.data() : ends[count - 1]));
                CHECK(std::equal(out.begin(), out.end(), values.begin()));
            } else {
                CHECK(after == nullptr);
            }
        }
    }
}

TEST_CASE("varints that are cut off, too long or beyond 64 bits fail without moving") {
    const char* bad[] = {
        "",                                  // nothing
        "80",                                // cut off
        "FF FF FF",                          // cut off after three
        "80 80 80 80 80 80 80 80 80 80 01",  // eleven bytes
        "FF FF FF FF FF FF FF FF FF 02",     // tenth byte sets bit 64
        "FF FF FF FF FF FF FF FF FF 7F",     // tenth byte sets bits 64..69
        "80 80 80 80 80 80 80 80 80 80",     // tenth byte asks for more
    };
    for (const char* text : bad) {
        const Bytes input = hex(text);
        const std::uint8_t* pos = input.data();
        // None of these inputs may store anything, so the 7 has to survive, just as the position
        // does. A caller can then report the failure at the spot where the varint began.
        std::uint64_t value = 7;
        CHECK(!wire::decode_varint(pos, input.data() + input.size(), value));
        CHECK(pos == input.data());
        CHECK_EQ(value, 7u);
    }
    // Padding with zero groups is not canonical but within ten bytes it reads.
    const Bytes padded = hex("80 80 00");
    const std::uint8_t* pos = padded.data();
    std::uint64_t value = 7;
    CHECK(wire::decode_varint(pos, padded.data() + padded.size(), value));
    CHECK_EQ(value, 0u);
}

// ---------------------------------------------------------------- writer

TEST_CASE("writer: each wire case in canonical form") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        Probe message;
        const char* bytes;
    };
    // Starts from a default Probe and applies one setter, so that each row shows just the fields
    // that matter. The other fields stay at their defaults and write nothing.
    auto with = [](auto set) {
        Probe p;
        set(p);
        return p;
    };
    // The int32 minimum is worth following: sign-extended to 64 bits its low 31 bits are zero, so
    // the first four bytes are 80. The fifth group has bits 31 to 34 set, which is 78, or F8 with
    // the continuation bit. Four FF and the final 01 carry the rest of the sign. The -0.0 row is
    // empty because -0.0 equals zero, whereas NaN equals nothing and is written.
    const std::vector<Row> rows = {
        {"all defaults", Probe{}, ""},
        {"uint32 300", with([](Probe& p) { p.u32 = 300; }), "08 AC 02"},
        {"uint32 max", with([](Probe& p) { p.u32 = 0xFFFFFFFFu; }), "08 FF FF FF FF 0F"},
        {"uint64 max", with([](Probe& p) { p.u64 = ~0ULL; }), "10 FF FF FF FF FF FF FF FF FF 01"},
        {"int64 -2 as ten bytes", with([](Probe& p) { p.i64 = -2; }), "18 FE FF FF FF FF FF FF FF FF 01"},
        {"int32 min sign-extended", with([](Probe& p) { p.i32 = std::numeric_limits<std::int32_t>::min(); }),
         "40 80 80 80 80 F8 FF FF FF FF 01"},
        {"true", with([](Probe& p) { p.flag = true; }), "20 01"},
        {"double 1.5", with([](Probe& p) { p.real = 1.5; }), "29 00 00 00 00 00 00 F8 3F"},
        {"double -2", with([](Probe& p) { p.real = -2.0; }), "29 00 00 00 00 00 00 00 C0"},
        {"smallest subnormal", with([](Probe& p) { p.real = 5e-324; }), "29 01 00 00 00 00 00 00 00"},
        {"-0.0 omitted", with([](Probe& p) { p.real = -0.0; }), ""},
        {"NaN written", with([&](Probe& p) { p.real = nan; }), "29 00 00 00 00 00 00 F8 7F"},
        {"bytes", with([](Probe& p) { p.data = {1, 2, 3}; }), "32 03 01 02 03"},
        {"text", with([](Probe& p) { p.text = "h\xC3\xA9"; }), "3A 03 68 C3 A9"},
        {"packed uint32", with([](Probe& p) { p.u32s = {1, 300, 0}; }), "4A 04 01 AC 02 00"},
        {"packed doubles keep -0.0",
         with([](Probe& p) { p.reals = {1.0, -0.0}; }),
         "52 10 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 80"},
        {"packed bools", with([](Probe& p) { p.flags = {true, false, true}; }), "5A 03 01 00 01"},
        {"one record per text, empty kept", with([](Probe& p) { p.texts = {"a", "", "bc"}; }),
         "62 01 61 62 00 62 02 62 63"},
        {"one record per bytes, empty kept", with([](Probe& p) { p.blobs = {{}, {0xFF}}; }), "6A 00 6A 01 FF"},
        {"packed int64", with([](Probe& p) { p.i64s = {-1, 1}; }), "72 0B FF FF FF FF FF FF FF FF FF 01 01"},
        {"empty lists omitted", with([](Probe& p) { p.u32s = {}; p.reals = {}; p.flags = {}; }), ""},
        {"nested message", with([](Probe& p) { p.inner = Inner{5, {}}; }), "7A 02 08 05"},
        {"nested message, empty but present", with([](Probe& p) { p.inner = Inner{}; }), "7A 00"},
        {"nested packed", with([](Probe& p) { p.inner = Inner{0, {7, 8}}; }), "7A 04 12 02 07 08"},
        {"optional double 0.0 written", with([](Probe& p) { p.qpu = 0.0; }), "81 01 00 00 00 00 00 00 00 00"},
        {"optional double -0.0 written", with([](Probe& p) { p.qpu = -0.0; }), "81 01 00 00 00 00 00 00 00 80"},
        {"optional uint64 0 written", with([](Probe& p) { p.best = 0; }), "88 01 00"},
        {"optional bytes empty written", with([](Probe& p) { p.timing = Bytes{}; }), "92 01 00"},
        {"largest field number", with([](Probe& p) { p.far = 1; }), "F8 FF FF FF 0F 01"},
        {"fields in ascending order", with([](Probe& p) { p.far = 2; p.text = "x"; p.u32 = 1; p.real = -0.0; }),
         "08 01 3A 01 78 F8 FF FF FF 0F 02"},
    };
    for (const Row& row : rows) {
        const Bytes out = encode(row.message);
        // Reported by name, since the rows share one line of code and a plain comparison would not
        // say which of them failed.
        if (out != hex(row.bytes)) FAIL_TEXT(std::string("writer case: ") + row.name);
    }
}

// Numbers above 15 need a second key byte: 19 as a varint gives 152, written 98 01, and 20 as a
// record gives 162, written A2 01.
enum class FlagField : std::uint32_t { bytes_as_flags = 1, two_byte_key = 19, two_byte_record = 20 };
constexpr wire::MessageSpec<FlagField, 3> flag_spec{"Flags", {{
    {FlagField::bytes_as_flags, "bytes_as_flags", wire::FieldKind::packed},
    {FlagField::two_byte_key, "two_byte_key", wire::FieldKind::varint},
    {FlagField::two_byte_record, "two_byte_record", wire::FieldKind::record},
}}};
constexpr const auto& message_spec(FlagField) noexcept { return flag_spec; }

TEST_CASE("writer: flags from bytes, two-byte keys, views as ranges") {
    // The 7 has to come out as 01: flags given as bytes are reduced to 0 or 1 and not copied.
    const std::vector<std::uint8_t> flags = {0, 7, 1};
    CHECK_EQ(wire::encode_message([&](auto& w) { w.packed_bool(FlagField::bytes_as_flags, flags); }),
             hex("0A 03 00 01 01"));
    CHECK_EQ(wire::encode_message([&](auto& w) { w.uint64(FlagField::two_byte_key, 4); }), hex("98 01 04"));
    CHECK_EQ(wire::encode_message([&](auto& w) { w.string(FlagField::two_byte_record, "a"); }), hex("A2 01 01 61"));
    const std::vector<std::size_t> counts = {1, 200};
    // A lazy view with no storage behind it, converting each element whenever it is read. Writing
    // it shows that packed_uint32 needs a range it can walk again, not a contiguous list. 200
    // becomes C8 01.
    auto as_u32 = counts | std::views::transform([](std::size_t n) { return static_cast<std::uint32_t>(n); });
    CHECK_EQ(wire::encode_message([&](auto& w) { w.packed_uint32(FlagField::bytes_as_flags, as_u32); }),
             hex("0A 03 01 C8 01"));
}

// The two numbers just outside the valid range of 1 to 536870911. They serve the panic test and
// must not be used for output.
enum class BadField : std::uint32_t { zero = 0, beyond = 536870912 };
constexpr wire::MessageSpec<BadField, 2> bad_spec{"Bad", {{
    {BadField::zero, "zero", wire::FieldKind::varint},
    {BadField::beyond, "beyond", wire::FieldKind::varint},
}}};
constexpr const auto& message_spec(BadField) noexcept { return bad_spec; }

TEST_CASE("writer: long packed lists hold each value's varint, whole or in parts") {
    // The edges come first: both ends of the 64-bit range, and values around seven-bit and 56-bit
    // boundaries. The 300 random ones then make the record long enough for block-wise writing.
    std::vector<std::int64_t> values = {0, 1, -1, 127, 128, -128, INT64_MIN, INT64_MAX, 1LL << 55, 1LL << 56,
                                        (1LL << 62) + 5, -(1LL << 40)};
    std::mt19937_64 rng(9);
    for (int i = 0; i < 300; ++i) values.push_back(static_cast<std::int64_t>(rng() >> (rng() % 64)));
    Bytes content;
    for (const std::int64_t v : values) content = cat({content, varint(static_cast<std::uint64_t>(v))});
    const Bytes expected = cat({hex("72"), varint(content.size()), content});  // field 14, packed
    const Bytes whole = wire::encode_message([&](auto& w) { w.packed_int64(ProbeField::i64s, values); });
    CHECK_EQ(whole, expected);
    const std::span<const std::int64_t> all(values);
    // The middle part is empty on purpose: it must add nothing, and above all no key or length of
    // its own. The parts form one record, whose length covers them all.
    const std::vector<std::span<const std::int64_t>> parts = {all.first(5), all.subspan(5, 0), all.subspan(5)};
    const Bytes in_parts = wire::encode_message([&](auto& w) {
        // The span of spans is spelled out because it selects the form that joins parts; the
        // vector of spans is not passed directly.
        w.packed_int64(ProbeField::i64s, std::span<const std::span<const std::int64_t>>(parts));
    });
    CHECK_EQ(in_parts, expected);
    // As uint64 of the same bits, from a list in one piece and from one that is not.
    const std::vector<std::uint64_t> as_unsigned(values.begin(), values.end());
    CHECK_EQ(wire::encode_message([&](auto& w) { w.packed_uint64(ProbeField::i64s, as_unsigned); }), expected);
    // A deque keeps its elements in separate blocks, so the writer can't treat it as one array and
    // has to go through its iterators.
    const std::deque<std::uint64_t> scattered(values.begin(), values.end());
    CHECK_EQ(wire::encode_message([&](auto& w) { w.packed_uint64(ProbeField::i64s, scattered); }), expected);

    const std::vector<double> reals = {1.5, -0.0, 3.25};
    const std::span<const double> all_reals(reals);
    const std::vector<std::span<const double>> real_parts = {all_reals.first(1), all_reals.subspan(1)};
    CHECK_EQ(wire::encode_message([&](auto& w) {
                 w.packed_double(ProbeField::reals, std::span<const std::span<const double>>(real_parts));
             }),
             wire::encode_message([&](auto& w) { w.packed_double(ProbeField::reals, reals); }));
}

TEST_CASE("writer: broken invariants panic") {
    // Both fields get a non-zero value, because a default one is omitted and might never reach the
    // check on the field number.
    CHECK_PANICS(wire::encode_message([](auto& w) { w.uint32(BadField::zero, 1); }));
    CHECK_PANICS(wire::encode_message([](auto& w) { w.uint32(BadField::beyond, 1); }));
    // An encoder that writes something else in its second pass.
    int calls = 0;
    // The first pass sees 1, which takes two bytes with its key; the next sees 300, which takes
    // three. The room measured in the first pass is then too small. The test below does the
    // reverse and leaves room over.
    CHECK_PANICS(wire::encode_message([&](auto& w) { w.uint32(ProbeField::u32, ++calls == 1 ? 1u : 300u); }));
    // Without this reset the counter would already be past 1, both passes would write the same
    // value and nothing would panic.
    calls = 0;
    CHECK_PANICS(wire::encode_message([&](auto& w) { w.uint32(ProbeField::u32, ++calls == 1 ? 300u : 1u); }));
}

// ---------------------------------------------------------------- reader: values

TEST_CASE("reader: round trips of representative messages") {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // messages[0] stays at its defaults, so it encodes to no bytes at all and checks that an empty
    // input reads as a valid message.
    std::vector<Probe> messages(4);
    messages[1].u32 = 0xFFFFFFFFu;
    messages[1].u64 = ~0ULL;
    messages[1].i64 = std::numeric_limits<std::int64_t>::min();
    messages[1].i32 = -1;
    messages[1].flag = true;
    messages[1].real = nan;
    messages[1].data = {0, 0xFF, 0x80};
    messages[1].text = "\xE2\x82\xAC \xF0\x9F\x98\x80";
    messages[1].far = 9;
    messages[2].u32s = {0, 1, 127, 128, 0xFFFFFFFFu};
    messages[2].reals = {-0.0, 0.0, nan, -inf, 1e-300, 5e-324};
    messages[2].flags = {true, false, false, true};
    messages[2].texts = {"", "", "x"};
    messages[2].blobs = {{}, {1}, {}};
    messages[2].i64s = {-1, 0, std::numeric_limits<std::int64_t>::max()};
    messages[3].inner = Inner{1ULL << 40, {3, 2, 1}};
    // In an optional field the sign of -0.0 has to survive, and so does the presence of the zero
    // in `best` and of the empty `timing`. `same` tells all of these apart.
    messages[3].qpu = -0.0;
    messages[3].best = 0;
    messages[3].timing = Bytes{};
    for (const Probe& m : messages) {
        const auto back = decode(encode(m));
        CHECK(back.has_value());
        if (back) CHECK(same(*back, m));
    }
    // -0.0 in a single field is omitted and reads back as +0.0.
    Probe negative_zero;
    negative_zero.real = -0.0;
    const auto back = decode(encode(negative_zero));
    // Compared by bits, because -0.0 == 0.0 would hold and prove nothing.
    CHECK((back && bits(back->real) == 0));
}

TEST_CASE("reader: any field order, last single value wins, repeated fields append") {
    // Field 9 comes three times: packed {1}, packed {2, 3}, then 48 04, a lone varint. The list
    // must hold all four in order of arrival. The flags do the same with 5A and 58, where the last
    // value, 05, reads as true.
    const auto m = decode(hex("3A 01 61 08 05 4A 01 01 08 07 3A 01 62 4A 02 02 03 48 04 5A 01 01 58 00 58 05"));
    CHECK(m.has_value());
    if (!m) return;
    CHECK_EQ(m->u32, 7u);
    CHECK_EQ(m->text, "b");
    // Packed and one-by-one occurrences of one repeated field mix freely.
    CHECK_EQ(m->u32s, (std::vector<std::uint32_t>{1, 2, 3, 4}));
    CHECK_EQ(m->flags, (std::vector<bool>{true, false, true}));

    // 51 is field 10 as a single eight-byte value and 52 is the same field packed, so doubles mix
    // in the same way as varints.
    const auto reals = decode(hex("51 00 00 00 00 00 00 F0 3F 52 08 00 00 00 00 00 00 00 40"));
    CHECK((reals && reals->reals == (std::vector<double>{1.0, 2.0})));
    // Two records for one nested message: the first sets the value, the second adds a tag, and
    // neither resets what the other brought.
    const auto inner = decode(hex("7A 02 08 05 7A 02 10 09"));
    CHECK((inner && inner->inner == (Inner{5, {9}})));
}

TEST_CASE("reader: integer and flag conversions") {
    struct Row {
        const char* bytes;
        std::uint32_t u32;
        std::int32_t i32;
        bool flag;
    };
    // In the first row the fifth byte is 10, worth 16 times 2^28, so the varint is 2^32 + 5 and
    // the low 32 bits are 5. The long flag row is 2^63, whose low 32 bits are all zero: a
    // conversion that narrowed before comparing with zero would call it false.
    const Row rows[] = {
        {"08 85 80 80 80 10", 5, 0, false},               // uint32 keeps the low 32 bits
        {"08 FF FF FF FF FF FF FF FF FF 01", 0xFFFFFFFFu, 0, false},
        {"40 FF FF FF FF 0F", 0, -1, false},              // int32 from five bytes
        {"40 FF FF FF FF FF FF FF FF FF 01", 0, -1, false},  // and from ten
        {"40 80 80 80 80 08", 0, std::numeric_limits<std::int32_t>::min(), false},
        {"20 02", 0, 0, true},                            // any non-zero varint is true
        {"20 80 80 80 80 80 80 80 80 80 01", 0, 0, true},
        {"20 01 20 00", 0, 0, false},
    };
    for (const Row& row : rows) {
        const auto m = decode(hex(row.bytes));
        CHECK(m.has_value());
        if (!m) continue;
        CHECK_EQ(m->u32, row.u32);
        CHECK_EQ(m->i32, row.i32);
        CHECK_EQ(m->flag, row.flag);
    }
}

TEST_CASE("reader: unknown fields of every wire type are skipped") {
    // Field 20 is unknown to Probe: varint, fixed64, record, group (holding a
    // field numbered like a known one), fixed32; then known fields.
    const Bytes input = hex(
        "08 07 "
        "A0 01 96 01 "
        "A1 01 01 02 03 04 05 06 07 08 "
        "A2 01 02 AA BB "
        "A3 01 08 09 A2 01 00 A3 01 A4 01 A4 01 "
        "A5 01 01 02 03 04 "
        "3A 01 78");
    const auto m = decode(input);
    CHECK(m.has_value());
    if (!m) return;
    // The skipped group contains 08 09, which looks like field 1 with the value 9. If its contents
    // leaked into the message, this would be 9 and not 7.
    CHECK_EQ(m->u32, 7u);
    CHECK_EQ(m->text, "x");

    // Groups nest up to the limit.
    const Bytes open = hex("A3 01"), close = hex("A4 01");
    // A hundred levels pass and one more fails, which pins the limit from both sides. The groups
    // are balanced in both inputs, so depth is the only reason for the failure.
    CHECK_EQ(failure(cat({repeat(open, 100), repeat(close, 100)})), "ok");
    CHECK_EQ(failure(cat({repeat(open, 101), repeat(close, 101)})), msg("recursion limit reached"));
}

TEST_CASE("reader: strings must be UTF-8, bytes need not") {
    struct Row {
        const char* bytes;
        bool valid;
    };
    const Row rows[] = {
        {"", true},
        {"61 62 63 64 65 66 67 68 69", true},        // ASCII run past eight bytes
        {"C2 80", true},
        {"DF BF", true},
        {"E0 A0 80", true},
        {"ED 9F BF", true},                         // U+D7FF
        {"EE 80 80", true},
        {"F0 90 80 80", true},
        {"F4 8F BF BF", true},                      // U+10FFFF
        {"61 62 63 64 65 66 67 68 C3 A9", true},
        {"80", false},                              // stray continuation
        {"C0 80", false},                           // overlong NUL
        {"C1 BF", false},
        {"E0 9F BF", false},                        // overlong
        {"ED A0 80", false},                        // surrogate
        {"F0 8F BF BF", false},                     // overlong
        {"F4 90 80 80", false},                     // beyond U+10FFFF
        {"F5 80 80 80", false},
        {"FF", false},
        {"C3", false},                              // cut off
        {"E2 82", false},
        {"61 62 63 64 65 66 67 68 E2 28 A1", false},  // bad continuation after an ASCII run
    };
    for (const Row& row : rows) {
        const Bytes text = hex(row.bytes);
        // Each row is tried four ways: by the validator alone, as a single string, as a repeated
        // string and as bytes. The two string paths have to agree with the validator, while the
        // bytes field takes even the invalid rows.
        CHECK_EQ(wire::is_valid_utf8(text), row.valid);
        const Bytes as_text = cat({hex("3A"), varint(text.size()), text});
        CHECK_EQ(failure(as_text),
                 row.valid ? std::string("ok") : msg("Probe.text: invalid string value: data is not UTF-8 encoded"));
        const Bytes as_texts = cat({hex("62"), varint(text.size()), text});
        CHECK_EQ(failure(as_texts),
                 row.valid ? std::string("ok") : msg("Probe.texts: invalid string value: data is not UTF-8 encoded"));
        const Bytes as_bytes = cat({hex("32"), varint(text.size()), text});
        CHECK_EQ(failure(as_bytes), "ok");
    }
}

// ---------------------------------------------------------------- reader: failures

TEST_CASE("reader: every strict prefix of a one-field message fails as truncated") {
    // For each prefix length 1..n-1: 'V' = invalid varint, 'U' = buffer
    // underflow; lower case when the cut falls inside the key (no field named).
    struct Row {
        const char* bytes;
        const char* field;
        const char* kinds;
    };
    // For 08 AC 02, a cut to one byte leaves the key without a value and a cut to two leaves half
    // a varint: both V. For 32 03 01 02 03 the first cut loses the length, hence V, and the later
    // ones lose content, hence U. The row for `far` has a five-byte key, so its first four cuts
    // can't name a field yet.
    const Row rows[] = {
        {"08 AC 02", "u32", "VV"},
        {"10 FF FF FF FF FF FF FF FF FF 01", "u64", "VVVVVVVVVV"},
        {"29 00 00 00 00 00 00 F8 3F", "real", "UUUUUUUU"},
        {"32 03 01 02 03", "data", "VUUU"},
        {"4A 04 01 AC 02 00", "u32s", "VUUUU"},
        {"52 10 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 80", "reals", "VUUUUUUUUUUUUUUUU"},
        {"62 01 61", "texts", "VU"},
        {"7A 02 08 05", "inner", "VUU"},
        {"81 01 00 00 00 00 00 00 00 00", "qpu", "vUUUUUUUU"},
        {"F8 FF FF FF 0F 01", "far", "vvvvV"},
    };
    for (const Row& row : rows) {
        const Bytes whole = hex(row.bytes);
        CHECK_EQ(failure(whole), "ok");
        const std::string_view kinds = row.kinds;
        // A string of the wrong length would skip cuts unnoticed, so the table is checked as well.
        // The loop is still bounded by both lengths, as this check need not stop the test.
        CHECK_EQ(kinds.size(), whole.size() - 1);
        // Starts at 1 because the empty prefix is a valid message, not a truncated one.
        for (std::size_t n = 1; n < whole.size() && n <= kinds.size(); ++n) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            const char k = kinds[n - 1];
            const std::string description = (k == 'V' || k == 'v') ? "invalid varint" : "buffer underflow";
            const std::string where = (k == 'v') ? "" : std::string("Probe.") + row.field + ": ";
            const std::string expected = msg(where + description);
            const std::string actual = failure(cut);
            if (actual != expected) {
                FAIL_TEXT(std::string(row.bytes) + " cut to " + std::to_string(n) + ": " + actual);
            }
        }
    }
}

TEST_CASE("reader: failures name their kind, field and numbers") {
    struct Row {
        const char* bytes;
        const char* text;  // after the common prefix
    };
    // Two failures of records look alike. In 4A 01 80 01 the varint is complete but its second
    // byte lies outside the one-byte record: length exceeded. In 4A 01 80 the input ends there
    // too, so the varint itself is cut off. Likewise 80 80 80 80 10 decodes well, to 2^32, but a
    // key has to fit in 32 bits.
    const Row rows[] = {
        // Keys: no field is named.
        {"80 80 80 80 80 80 80 80 80 80 01", "invalid varint"},
        {"80 80 80 80 10", "invalid key value: 4294967296"},
        {"FF FF FF FF FF FF FF FF FF 01", "invalid key value: 18446744073709551615"},
        {"0E 00", "invalid wire type value: 6"},
        {"0F", "invalid wire type value: 7"},
        {"07", "invalid wire type value: 7"},  // wire type is checked before the number
        {"00", "invalid tag value: 0"},
        {"02 00", "invalid tag value: 0"},
        {"08 01 A4 01", "unexpected end group tag"},
        {"A3 01 AC 01", "unexpected end group tag"},  // closes another group
        {"A3 01 08 01", "invalid varint"},            // group never closed
        {"A2 01 05 01 02", "buffer underflow"},       // unknown record past the end
        {"A1 01 01 02 03", "buffer underflow"},
        {"A5 01 01 02 03", "buffer underflow"},
        {"A2 01 FF FF FF FF FF FF FF FF 7F", "buffer underflow"},
        // Values of known fields.
        {"08 80 80 80 80 80 80 80 80 80 80 01", "Probe.u32: invalid varint"},
        {"10 FF FF FF FF FF FF FF FF FF 02", "Probe.u64: invalid varint"},
        {"0A 00", "Probe.u32: invalid wire type: LengthDelimited (expected Varint)"},
        {"09 00 00 00 00 00 00 00 00", "Probe.u32: invalid wire type: SixtyFourBit (expected Varint)"},
        {"0B 0C", "Probe.u32: invalid wire type: StartGroup (expected Varint)"},
        {"0C", "Probe.u32: invalid wire type: EndGroup (expected Varint)"},
        {"28 00", "Probe.real: invalid wire type: Varint (expected SixtyFourBit)"},
        {"3D 00 00 00 00", "Probe.text: invalid wire type: ThirtyTwoBit (expected LengthDelimited)"},
        {"48 01 49 00 00 00 00 00 00 00 00", "Probe.u32s: invalid wire type: SixtyFourBit (expected Varint)"},
        {"50 01", "Probe.reals: invalid wire type: Varint (expected SixtyFourBit)"},
        {"78 00", "Probe.inner: invalid wire type: Varint (expected LengthDelimited)"},
        {"80 01 00", "Probe.qpu: invalid wire type: Varint (expected SixtyFourBit)"},
        {"32 05 01 02", "Probe.data: buffer underflow"},
        {"32 FF FF FF FF FF FF FF FF 7F", "Probe.data: buffer underflow"},
        {"62 05 61", "Probe.texts: buffer underflow"},
        {"4A 05 01", "Probe.u32s: buffer underflow"},
        // Packed records: a value that runs past the record's end.
        {"52 05 00 00 00 00 00 00 00 00 08 01", "Probe.reals: delimited length exceeded"},
        {"52 05 00 00 00 00 00", "Probe.reals: buffer underflow"},
        {"52 0C 00 00 00 00 00 00 00 00 00 00 00 00", "Probe.reals: buffer underflow"},
        {"4A 01 80 01", "Probe.u32s: delimited length exceeded"},
        {"4A 01 80", "Probe.u32s: invalid varint"},
        {"5A 02 01 80 80 01", "Probe.flags: delimited length exceeded"},
        // Nested messages: the innermost field first.
        {"7A 02 08 80", "Inner.value: Probe.inner: invalid varint"},
        {"7A 04 12 05 01 02", "Inner.tags: Probe.inner: buffer underflow"},
        {"7A 02 08 80 01", "Probe.inner: delimited length exceeded"},
        {"7A 01 00", "Probe.inner: invalid tag value: 0"},
        {"7A 01 1C", "Probe.inner: unexpected end group tag"},
        {"7A 02 0C 00", "Inner.value: Probe.inner: invalid wire type: EndGroup (expected Varint)"},
        {"32 80", "Probe.data: invalid varint"},
        {"7A 05 01 02", "Probe.inner: buffer underflow"},
    };
    for (const Row& row : rows) {
        const std::string actual = failure(row.bytes);
        // Compares the full text, so the field path, its order and the numbers are checked along
        // with the kind.
        if (actual != msg(row.text)) {
            FAIL_TEXT(std::string(row.bytes) + " gave: " + actual);
        }
    }
}

TEST_CASE("reader: error values carry kind, numbers and path") {
    const auto wrong = decode(hex("28 00"));
    CHECK(!wrong.has_value());
    if (!wrong) {
        CHECK(wrong.error().kind() == DecodeErr::invalid_wire_type);
        CHECK(wrong.error().actual() == WireType::varint);
        CHECK(wrong.error().expected() == WireType::sixty_four_bit);
        // The path is a list of message and field names with the innermost first, in the order
        // they are added as the error passes outwards. The nested case below shows it: Inner.value
        // comes before Probe.inner.
        CHECK(wrong.error().path() == (std::vector<wire::FieldRef>{{"Probe", "real"}}));
        CHECK_EQ(wrong.error().description(), "invalid wire type: Varint (expected SixtyFourBit)");
    }
    const auto key = decode(hex("80 80 80 80 10"));
    CHECK((!key && key.error().kind() == DecodeErr::invalid_key_value && key.error().value() == (1ULL << 32) &&
          key.error().path().empty()));
    const auto nested = decode(hex("7A 02 08 80"));
    CHECK((!nested && nested.error().path() == (std::vector<wire::FieldRef>{{"Inner", "value"}, {"Probe", "inner"}})));

    // One text per kind, in the wording decode errors print.
    const std::pair<DecodeError, const char*> texts[] = {
        {DecodeError(DecodeErr::invalid_varint), "invalid varint"},
        {DecodeError(DecodeErr::buffer_underflow), "buffer underflow"},
        {DecodeError(DecodeErr::delimited_length_exceeded), "delimited length exceeded"},
        {DecodeError::wrong_wire_type(WireType::thirty_two_bit, WireType::end_group),
         "invalid wire type: ThirtyTwoBit (expected EndGroup)"},
        {DecodeError(DecodeErr::invalid_key_value, 5000000000ULL), "invalid key value: 5000000000"},
        {DecodeError(DecodeErr::invalid_wire_type_value, 6), "invalid wire type value: 6"},
        {DecodeError(DecodeErr::invalid_tag_value), "invalid tag value: 0"},
        {DecodeError(DecodeErr::recursion_limit_reached), "recursion limit reached"},
        {DecodeError(DecodeErr::unexpected_end_group_tag), "unexpected end group tag"},
        {DecodeError(DecodeErr::invalid_utf8), "invalid string value: data is not UTF-8 encoded"},
        {DecodeError(DecodeErr::source_failed), "source failed"},
        {DecodeError(DecodeErr::interrupted), "interrupted"},
    };
    // Ties the table to the enum: adding a kind moves count_ and fails here until a row for its
    // text is added.
    CHECK_EQ(std::size(texts), static_cast<std::size_t>(DecodeErr::count_));
    for (const auto& [error, text] : texts) CHECK_EQ(error.text(), msg(text));
    DecodeError outer(DecodeErr::buffer_underflow);
    // Adds a message and field name by hand, as an outer reader would. The names are plain text
    // and need not belong to a spec in these tests.
    outer.push_field("SerEnvironment", "binary");
    CHECK_EQ(outer.text(), "failed to decode Protobuf message: SerEnvironment.binary: buffer underflow");
}

// A message that can hold itself, the smallest shape in which nesting depth is the only thing that
// varies.
enum class NodeField : std::uint32_t { child = 1 };
constexpr wire::MessageSpec<NodeField, 1> node_spec{"Node", {{{NodeField::child, "child", wire::FieldKind::record}}}};
constexpr const auto& message_spec(NodeField) noexcept { return node_spec; }

/// Reads a chain of nested Node messages; returns how deep it went.
void read_node(wire::Reader<NodeField>& r, int level, int& deepest) {
    // Recorded on entry, so a level counts as reached even if nothing in it can be read. The root
    // is level 0, and the shared reference carries the maximum back through the recursion.
    deepest = std::max(deepest, level);
    while (r.next()) {
        if (r.tag() == NodeField::child) {
            // The same function reads the nested record one level further down. A failure below
            // needs no check here: it makes next() return false on each level as the calls unwind.
            r.message<NodeField>([&](wire::Reader<NodeField>& inner) { read_node(inner, level + 1, deepest); });
        } else {
            r.skip();
        }
    }
}

TEST_CASE("reader: nested messages go as deep as the recursion limit") {
    auto chain = [](int depth) {
        Bytes node;
        // Builds from the inside out, because each record needs the finished length of what it
        // holds. Depth 1 gives 0A 00 and depth 2 gives 0A 02 0A 00. Once the content passes 127
        // bytes the length takes two bytes, which varint() sees to.
        for (int i = 0; i < depth; ++i) node = cat({hex("0A"), varint(node.size()), node});
        return node;
    };
    for (const int depth : {1, 100, 101}) {
        const Bytes input = chain(depth);
        wire::Reader<NodeField> r(input);
        int deepest = 0;
        read_node(r, 0, deepest);
        if (depth <= wire::recursion_limit) {
            CHECK(!r.failed());
            // Reaching the full depth shows that the levels were entered and not merely skipped
            // without an error.
            CHECK_EQ(deepest, depth);
        } else {
            CHECK(r.failed());
            if (r.failed()) {
                CHECK(r.error().kind() == DecodeErr::recursion_limit_reached);
                // Each level adds its field on the way out, the refused one included, so 101
                // nested records leave 101 entries in the path.
                CHECK_EQ(r.error().path().size(), static_cast<std::size_t>(depth));
            }
        }
    }
}

// ---------------------------------------------------------------- robustness

/// A message that holds every kind of field, the nested one included.
Probe rich_probe() {
    // u64, flag and timing keep their defaults and are not part of the encoding. The values mix
    // sizes, from one byte up to the ten bytes of a negative number, so that mutations hit keys,
    // lengths and contents alike.
    Probe rich;
    rich.u32 = 300;
    rich.i64 = -5;
    rich.real = 2.5;
    rich.data = {1, 2, 3, 4};
    rich.text = "caf\xC3\xA9";
    rich.u32s = {1, 200, 70000};
    rich.reals = {1.0, -0.0};
    rich.flags = {true, false};
    rich.texts = {"", "ab"};
    rich.blobs = {{9}};
    rich.i64s = {-1, 3};
    rich.inner = Inner{42, {5, 6}};
    rich.qpu = 0.0;
    rich.best = 3;
    rich.far = 1;
    return rich;
}

TEST_CASE("reader: mutated messages fail cleanly or decode to something that re-encodes stably") {
    const Bytes seed = encode(rich_probe());
    std::mt19937_64 rng(20240611);
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        const Bytes b = mutated(seed, rng);
        const auto m = decode(b);
        if (!m) {
            // Even for garbage the error has to produce its regular text. What exactly failed
            // depends on the mutation, so no more than the prefix can be checked.
            CHECK(m.error().text().starts_with(prefix));
            continue;
        }
        ++decoded;
        // A single -0.0 is not written, so it comes back as +0.0.
        Probe expected = *m;
        // Looks idle but is not: -0.0 compares equal to 0.0, so this turns a negative zero into a
        // positive one and leaves other values as they are.
        if (expected.real == 0.0) expected.real = 0.0;
        // The decoded message is encoded, not the mutated input. That input may hold unknown
        // fields, padded varints or fields out of order, none of which come back.
        const auto again = decode(encode(*m));
        CHECK(again.has_value());
        if (again) CHECK(same(*again, expected));
    }
    // Guards against a test that proves nothing: if each mutation failed to decode, the round-trip
    // check above would not have run once.
    CHECK(decoded > 0);
}

// ---------------------------------------------------------------- messages that arrive in pieces

/// A source of a message held whole that hands it out `piece` bytes at a
/// time, as a decompressor does, in a window of its own that it replaces on
/// every refill: a pointer kept across one points into freed memory.
class PieceSource final : public wire::Source {
public:
    // Begins with an empty window, so the first read already goes through refill. The message is
    // borrowed and must outlive the source. The optional last argument is an offset past which the
    // source refuses to deliver.
    PieceSource(ByteView whole, std::size_t piece, std::optional<std::size_t> fail_at = std::nullopt)
        : whole_(whole), piece_(piece), fail_at_(fail_at) {
        show(0, 0);
    }

private:
    // Has to leave a window that begins at `from`, with `want` bytes in it if the message has that
    // many. With pieces of 3, a window over bytes 0 to 3, `from` two bytes in and 8 wanted, start
    // is 2 and end is the larger of 6 and 10, so 10. Near the end of the message the window is
    // shorter and the call still returns true: noticing the shortage is up to the reader.
    bool refill(const std::uint8_t* from, std::size_t want) override {
        // Worked out before show(), which replaces both begin_ and offset_; after that `from`
        // would point into freed memory.
        const std::uint64_t start = offset_ + static_cast<std::uint64_t>(from - begin_);
        const std::uint64_t end =
            std::min<std::uint64_t>(whole_.size(), std::max(end_offset() + piece_, start + want));
        // Refuses before anything changes, so the old window stays in place when the source fails.
        if (fail_at_ && end > *fail_at_) return false;
        show(start, end);
        return true;
    }
    void show(std::uint64_t start, std::uint64_t end) {
        // The new window is allocated while the old one is still held, so it gets a different
        // address and a stale pointer can't match by accident. The extra byte keeps the allocation
        // from being empty.
        auto window = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(end - start) + 1);
        std::copy(whole_.begin() + static_cast<std::ptrdiff_t>(start), whole_.begin() + static_cast<std::ptrdiff_t>(end),
                  window.get());
        window_ = std::move(window);
        // These members of the base class describe the window to the reader and have to change
        // together: where it lies in memory, where it lies in the message, and whether it reaches
        // the message's end.
        begin_ = window_.get();
        end_ = begin_ + (end - start);
        offset_ = start;
        at_end_ = end == whole_.size();
    }

    ByteView whole_;
    std::size_t piece_;
    std::optional<std::size_t> fail_at_;
    std::unique_ptr<std::uint8_t[]> window_;
};

std::expected<Probe, DecodeError> decode_in_pieces(ByteView whole, std::size_t piece) {
    // Declared before the reader, so that it is destroyed after it: the reader works on the
    // source's window.
    PieceSource source(whole, piece);
    wire::Reader<ProbeField> r(source);
    return read_probe(r);
}

/// The outcome of a decode as text: the failure's, or the message's bytes written again.
std::string outcome(const std::expected<Probe, DecodeError>& m) {
    // Turns both results into one comparable string. Written again, two messages match when their
    // encodings do, which also works for NaN, where comparing the doubles as numbers would not.
    if (!m) return m.error().text();
    const Bytes again = encode(*m);
    return std::string(again.begin(), again.end());
}

TEST_CASE("reader: a message that arrives in pieces reads as it does whole") {
    const Bytes seed = encode(rich_probe());
    std::mt19937_64 rng(20240612);
    int failed = 0;
    for (int round = 0; round < 6000; ++round) {
        // The first round uses the intact message, so the plain case is certain to be covered. The
        // rest are mutated, since errors too have to be the same however the input is split.
        const Bytes whole = round == 0 ? seed : mutated(seed, rng);
        const std::string verdict = outcome(decode(whole));
        failed += decode(whole).has_value() ? 0 : 1;
        // Small pieces split keys, varints, lengths and doubles across refills at nearly every
        // position, while 64 lets several fields share a window. Failures are compared in full, so
        // the field path must not depend on the window either.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}}) {
            const std::string in_pieces = outcome(decode_in_pieces(whole, piece));
            if (in_pieces != verdict) FAIL_TEXT("pieces of " + std::to_string(piece) + ": " + in_pieces + " / whole: " + verdict + " / " + byte_text::to_hex(whole));
        }
    }
    // Makes sure that a fair number of the rounds went through the error paths and not only
    // through successful decodes.
    CHECK(failed > 100);
}

TEST_CASE("reader: a source that fails ends the reading as such, a record past the end as too long") {
    const Bytes whole = encode(rich_probe());
    // Delivers three bytes at a time and refuses to go past the middle, so the failure comes after
    // some fields have been read.
    PieceSource failing(whole, 3, whole.size() / 2);
    wire::Reader<ProbeField> r(failing);
    const auto m = read_probe(r);
    // The kind must say that the source failed. Reported as an underflow, it would look like a
    // truncated message, although the bytes were merely not delivered.
    CHECK((!m && m.error().kind() == wire::DecodeErr::source_failed));
    // data: a record of 65535 bytes of which two are there
    CHECK_EQ(outcome(decode_in_pieces(hex("32 FF FF 03 01 02"), 1)), msg("Probe.data: buffer underflow"));
    CHECK_EQ(outcome(decode(hex("32 FF FF 03 01 02"))), msg("Probe.data: buffer underflow"));
}

}  // namespace
