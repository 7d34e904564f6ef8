// The stream filter that follows compressed payloads: what it keeps reads as
// the whole message reads, without the fields no reader uses.

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "byte_text.hpp"
#include "solution_blob_support.hpp"
#include "testing.hpp"
#include "core/model/model.hpp"
#include "core/panic.hpp"
#include "serialization/compression.hpp"
#include "serialization/convert/blob_pieces.hpp"
#include "serialization/convert/constraints.hpp"
#include "serialization/convert/environment.hpp"
#include "serialization/convert/model.hpp"
#include "serialization/envelope.hpp"
#include "serialization/convert/solution.hpp"
#include "serialization/messages/constraints_message.hpp"
#include "serialization/messages/environment_message.hpp"
#include "serialization/messages/expression_message.hpp"
#include "serialization/messages/model_message.hpp"
#include "serialization/messages/stream_layouts.hpp"
#include "serialization/stream_filter.hpp"
#include "serialization/wire/varint.hpp"
#include "serialization/wire/wire_type.hpp"

namespace {

namespace ser = orvane::ser;
namespace wire = orvane::ser::wire;
using ser::Bytes;
using ser::ByteView;
using byte_text::cat;
using byte_text::mutated;
using wire::WireType;

// The buffer starts at the longest size a varint can take, because the encoded length is known
// only once write_varint returns the end it reached; the resize then cuts off the rest.
Bytes varint(std::uint64_t v) {
    Bytes out(wire::max_varint_size);
    out.resize(static_cast<std::size_t>(wire::write_varint(out.data(), v) - out.data()));
    return out;
}
// The wire type takes the low three bits and the field number the bits above. Number 1 with a
// length (type 2) gives 0x0A. Numbers up to 15 fit in one byte, while 16 gives 130 and needs two,
// which the expected sizes in the tests below count on.
Bytes key(std::uint64_t number, WireType type) { return varint(number << 3 | static_cast<std::uint64_t>(type)); }
// Empty content still gives a key and a zero length, so record(1, {}) is the two bytes 0A 00. The
// tests count dropped and kept bytes from this.
Bytes record(std::uint64_t number, const Bytes& content) {
    return cat({key(number, WireType::length_delimited), varint(content.size()), content});
}

/// Where each top-level field of the well-formed message `m` begins, and its end.
std::vector<std::size_t> field_starts(const Bytes& m) {
    // Walks the message key by key and steps over each value without looking inside, so nested
    // messages count as one field of their parent.
    std::vector<std::size_t> out;
    const std::uint8_t* pos = m.data();
    const std::uint8_t* const end = pos + m.size();
    while (pos < end) {
        out.push_back(static_cast<std::size_t>(pos - m.data()));
        std::uint64_t k = 0, v = 0;
        // decode_varint moves pos past what it read, so pos stands at the value when the switch
        // begins.
        REQUIRE(wire::decode_varint(pos, end, k));
        switch (static_cast<WireType>(k & 7)) {
            case WireType::varint: REQUIRE(wire::decode_varint(pos, end, v)); break;
            // The fixed-width and length-delimited steps don't compare pos with end, so a
            // truncated message must not be passed here.
            case WireType::sixty_four_bit: pos += 8; break;
            case WireType::thirty_two_bit: pos += 4; break;
            case WireType::length_delimited:
                REQUIRE(wire::decode_varint(pos, end, v));
                pos += v;
                break;
            default: FAIL("a group in a seed");
        }
    }
    // The end is pushed as well, so n fields give n + 1 entries and field i spans entries i to i +
    // 1. An empty message gives the single entry 0.
    out.push_back(m.size());
    return out;
}

/// Unknown fields of every wire type, groups nested in groups included.
class Unknowns {
public:
    // The generator is held by reference and shared with the test that owns it, so it must outlive
    // this object, and each draw here moves the test's own sequence on.
    Unknowns(std::mt19937_64& rng, std::vector<std::uint32_t> numbers) : rng_(rng), numbers_(std::move(numbers)) {}

    // Groups are the fifth choice and are offered only at depth 0 and 1, which ends the recursion:
    // a group may hold a group, but the fields of that inner one are plain.
    Bytes field(int depth = 0) {
        const std::uint32_t number = numbers_[below(numbers_.size())];
        switch (below(depth < 2 ? 5 : 4)) {
            // Shifting a 64-bit draw right by 0 to 63 bits spreads the values over small and large
            // ones, so the varints take from one to ten bytes.
            case 0: return cat({key(number, WireType::varint), varint(rng_() >> below(64))});
            case 1: return cat({key(number, WireType::sixty_four_bit), Bytes(8, 0xAB)});
            case 2: return cat({key(number, WireType::thirty_two_bit), Bytes(4, 0x00)});
            // Lengths run from 0 to 299, so the length prefix takes one byte up to 127 and two
            // from 128.
            case 3: return record(number, Bytes(below(300), static_cast<std::uint8_t>(rng_())));
            default: {
                Bytes group = key(number, WireType::start_group);
                // Between zero and three fields go inside, so an empty group, with its end key
                // straight after its start key, comes up too. The end key repeats the number of
                // the start key, as the wire format requires.
                for (std::size_t k = below(4); k-- > 0;) group = cat({group, field(depth + 1)});
                return cat({group, key(number, WireType::end_group)});
            }
        }
    }

    /// `m` with `count` unknown fields put between its fields.
    Bytes sprinkle(const Bytes& m, int count) {
        // Since the end counts as a start, there is one more slot than there are fields: unknown
        // fields can come before the first, between two, or after the last. An empty message has
        // one slot and can still be filled.
        const std::vector<std::size_t> starts = field_starts(m);
        std::vector<Bytes> extra(starts.size());
        for (int k = 0; k < count; ++k) {
            // Several draws may land in one slot, in which case the new field is appended to those
            // already there.
            Bytes& at = extra[below(starts.size())];
            at = cat({at, field()});
        }
        Bytes out;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            out = cat({out, extra[i]});
            // The last slot lies after the final field, so nothing of the message is left to copy
            // for it.
            if (i + 1 < starts.size()) out.insert(out.end(), m.begin() + static_cast<std::ptrdiff_t>(starts[i]),
                                                 m.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]));
        }
        return out;
    }

private:
    // Zero is answered without a draw, which avoids a modulo by zero.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

    std::mt19937_64& rng_;
    std::vector<std::uint32_t> numbers_;
};

/// What the filter kept of `message` fed in pieces of `piece` bytes (0: whole).
struct Filtered {
    // When a contradiction ends the feeding early, this holds only what was kept up to that piece.
    Bytes kept;
    bool refused = false;
    std::optional<ser::SerError> contradiction;
};

// Plays the part of a decompressor: it appends a piece to the buffer, lets the filter compact the
// buffer in place, and goes on from the size that is left. Feeding ends at the first
// contradiction. With `stated`, the filter is told the length of the message beforehand.
Filtered filtered(const ser::StreamLayout& layout, const Bytes& message, std::size_t piece, bool stated) {
    ser::StreamFilter filter(layout, stated ? std::optional<std::uint64_t>(message.size()) : std::nullopt);
    Filtered out;
    // The lower bound of 1 keeps the step positive for an empty message, for which the loop body
    // never runs.
    const std::size_t step = piece == 0 ? std::max<std::size_t>(message.size(), 1) : piece;
    for (std::size_t at = 0; at < message.size() && !filter.contradiction(); at += step) {
        const std::size_t from = out.kept.size();
        const ByteView next = ByteView(message).subspan(at, std::min(step, message.size() - at));
        out.kept.insert(out.kept.end(), next.begin(), next.end());
        // The filter is given the whole buffer and the index where the new bytes begin, and
        // returns how many bytes of the buffer remain. Without the resize, dropped bytes would
        // stay and the next piece would be put after them.
        out.kept.resize(filter.feed(out.kept, from));
    }
    // This holds for refused messages too: the filter must account for every byte it was fed, even
    // when it no longer follows the fields.
    if (!filter.contradiction()) CHECK_EQ(filter.walked(), message.size());
    out.refused = filter.refused();
    // finish() is called only if no piece gave a contradiction, so one that shows only at the end
    // of the message is reported through the same member.
    out.contradiction = filter.contradiction() ? filter.contradiction() : filter.finish();
    return out;
}

/// A reader's verdict as text: what the value encodes to, the error, or the panic.
template <class Read>
std::string verdict(Read read) {
    // The three outcomes carry different prefixes, so comparing two strings compares the kind of
    // outcome along with its content, and a reader that panics on one input must panic with the
    // same text on the other.
    try {
        auto value = read();
        if (!value) return "error: " + value.error().text;
        return "ok: " + byte_text::to_hex(*value);
    } catch (const orvane::Panic& p) {
        return "panic: " + p.text();
    }
}

// Encoding the decoded model again puts both sides of a comparison in one form, in which field
// order and unknown fields of the input no longer show.
std::string model_verdict(ByteView payload) {
    return verdict([&]() -> std::expected<Bytes, ser::SerError> {
        auto m = ser::decode_model(payload);
        if (!m) return std::unexpected(std::move(m.error()));
        return ser::model_to_ser(*m).encode();
    });
}

/// A solution read from `payload` as one of `stored` bytes (see Unwrapped::size).
std::string solution_verdict(ByteView payload, ser::EnvelopeVersion version, std::uint64_t stored) {
    // Both layouts are written back as layout 1, so one text form serves them. That conversion can
    // fail too, and its error then becomes the verdict.
    return verdict([&]() -> std::expected<Bytes, ser::SerError> {
        auto s = ser::decode_solution(payload, version, stored);
        if (!s) return std::unexpected(std::move(s.error()));
        auto m = ser::solution_to_ser_v1(*s);
        if (!m) return std::unexpected(std::move(m.error()));
        return m->encode();
    });
}

/// A model payload whose every message holds unknown fields (`sprinkled`
/// of them at each level) between its own.
Bytes model_payload(Unknowns& u, int sprinkled) {
    // Slots 0 and 2 are binary, 1 is an integer with a lower bound only, and 3 is a ghost. That
    // makes four slots for variables_len, of which varcount leaves out the ghost.
    ser::SerEnvironment env;
    env.varcount = 3;
    env.variables_len = 4;
    env.binary = {0, 2};
    env.binary_names = {"x", "z"};
    env.integer.ids = {1};
    env.integer.names = {"n"};
    env.integer.lower_is_set = {1};
    env.integer.upper_is_set = {0};
    env.integer.lower = {-2.0};
    env.ghosts = {3};
    ser::SerExpression lhs;
    lhs.num_variables = 2;
    lhs.active = {1, 1, 1};
    // Clearing the middle flag leaves two of three active, which agrees with num_variables, and
    // the linear list has its 0.0 in the same place.
    lhs.active[1] = 0;
    lhs.linear = {1.5, 0.0, -2.0};
    lhs.offset = 0.5;
    lhs.quad_size = 3;
    lhs.quad_neighborhood_indices = {0};
    lhs.quad_neighborhoods = {2};
    lhs.quad_neighborhoods_values = {4.0};
    lhs.quad_neighborhoods_len = {1};
    // Unknown fields have to go in before the message is wrapped, because the length written by
    // record must count them.
    const Bytes objective = u.sprinkle(lhs.encode(), sprinkled);
    // Two left-hand sides, the second with no field but unknown ones, against two 8-byte
    // right-hand sides (16 bytes), two comparators and two names. All lists must agree on two, or
    // the undamaged seed would not read.
    const Bytes constraints = u.sprinkle(
        cat({record(1, u.sprinkle(lhs.encode(), sprinkled)), record(1, u.sprinkle(Bytes{}, sprinkled)),
             record(2, Bytes(16, 0)), record(3, {0, 2}), record(4, {'c'}), record(4, {'<', 'N', 'N', '>'})}),
        sprinkled);
    ser::SerModel m;
    m.name = "m";
    m.sense = "Minimize";
    // Concatenated encodings of one message type merge into one message, so the nested messages
    // can be added as raw records beside the fields that m encodes itself.
    return u.sprinkle(cat({record(1, objective), record(2, constraints),
                           record(3, u.sprinkle(env.encode(), sprinkled)), m.encode()}),
                      sprinkled);
}

/// A layout-0 solution payload with flag rows and a timing, sprinkled likewise.
Bytes solution_v0_payload(Unknowns& u, int sprinkled) {
    // Two samples of two variables: bins and reals each hold one value per sample, and so do
    // counts and obj_values.
    ser::SerSolutionV0 m;
    m.num_samples = 2;
    m.sample_len = 2;
    m.sample_types = {0, 3};
    m.bins = {1, 0};
    m.reals = {0.5, 1.5};
    m.counts = {1, 2};
    m.obj_values = {3.0, 1.0};
    m.best_sample_idx = 1;
    m.variable_names = {"a", "b"};
    // Each flag becomes one byte, since the varints of 1 and 0 are single bytes. The list is then
    // wrapped twice under field 1, with unknown fields added at both levels before the next length
    // is written.
    const auto row = [&](std::vector<bool> values) {
        Bytes packed;
        for (const bool v : values) packed.push_back(v ? 1 : 0);
        return u.sprinkle(record(1, u.sprinkle(record(1, packed), sprinkled)), sprinkled);
    };
    ser::SerTiming timing;
    timing.start = 10.0;
    timing.end = 11.0;
    const Bytes rows = cat({record(16, row({true, false})), record(16, row({true})), record(17, row({true, true})),
                            record(17, row({false}))});
    // The timing, the flag rows and the sense are appended as raw records, so that the nested ones
    // can hold unknown fields.
    return u.sprinkle(cat({solution_blob_support::encode_v0(m), record(14, u.sprinkle(timing.encode(), sprinkled)),
                           rows, record(18, {'M', 'a', 'x'})}),
                      sprinkled);
}

/// A layout-1 solution payload with a timing, sprinkled likewise.
Bytes solution_v1_payload(Unknowns& u, int sprinkled) {
    // Unlike the layout-0 seed, this one packs its flags into bits: for two samples, one binary
    // variable takes two bits (0b01) and two constraints take four (0b0111).
    ser::SerSolutionV1 m;
    m.num_samples = 2;
    m.variable_names = {"a", "b", "c"};
    m.sense = "Maximize";
    m.sample_types = {0, 3, 2};
    m.bins = {0b01};
    m.n_bins = 1;
    m.reals = {0.5, 1.5};
    m.ints = {-4, 7};
    m.counts = {1, 3};
    m.raw_energies = {2.0, -1.0};
    m.best_sample_idx = 0;
    m.constraints = {0b0111};
    m.n_constraints = 2;
    ser::SerTiming timing;
    timing.start = 5.0;
    timing.qpu = 0.25;
    return u.sprinkle(cat({m.encode(), record(4, u.sprinkle(timing.encode(), sprinkled))}), sprinkled);
}

// Numbers that no message here gives a meaning to; their keys differ in width, with two bytes for
// 21 and 99 and three for 70000. A number added here must be unread in every layout, nested ones
// included, or sprinkling would change what a message says.
const std::vector<std::uint32_t> unknown_numbers = {21, 99, 70000, wire::max_field_number};

TEST_CASE("stream filter: unknown fields at every depth go, and the rest reads as the whole") {
    // The fixed seed lets a failing round be reached again.
    std::mt19937_64 rng(20261217);
    Unknowns u(rng, unknown_numbers);
    for (int round = 0; round < 40; ++round) {
        // With a count of 0, sprinkle draws nothing, so building the clean payloads leaves the
        // shared sequence where it was.
        Unknowns none(rng, unknown_numbers);
        const Bytes clean_model = model_payload(none, 0);
        const Bytes clean_v0 = solution_v0_payload(none, 0);
        const Bytes model = model_payload(u, 1 + round % 4);
        const Bytes v0 = solution_v0_payload(u, 1 + round % 4);
        // Shows first that the reader itself ignores the unknown fields; only then does the
        // filtered text say something about the filter. The check for "ok" below rules out two
        // equal errors passing as agreement.
        REQUIRE_EQ(model_verdict(model), model_verdict(clean_model));
        REQUIRE(model_verdict(model).starts_with("ok"));
        const auto v0_verdict = [](ByteView p, std::uint64_t size) {
            return solution_verdict(p, ser::EnvelopeVersion::v0, size);
        };
        REQUIRE(v0_verdict(v0, v0.size()).starts_with("ok"));
        // Pieces of one byte split every key, length and value that is longer than a byte; 0 hands
        // over the message at once.
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{64}}) {
            const Filtered m = filtered(ser::model_layout(), model, piece, round % 2 == 0);
            CHECK(!m.refused);
            CHECK(!m.contradiction);
            CHECK_EQ(model_verdict(m.kept), model_verdict(model));
            // Nested lengths may keep their wider spelling; nothing else stays.
            CHECK(m.kept.size() <= clean_model.size() + 8);
            // The length is stated in the rounds where the model above goes without, so both
            // layouts are run both ways.
            const Filtered s = filtered(ser::solution_v0_layout(), v0, piece, round % 2 == 1);
            CHECK(!s.refused);
            CHECK_EQ(v0_verdict(s.kept, v0.size()), v0_verdict(v0, v0.size()));
            // A length of 300 is written in two bytes, and if only 10 bytes of the content stay it
            // may still be spelled in two, as 8A 00. The margin of 8 allows for that.
            CHECK(s.kept.size() <= clean_v0.size() + 8);
        }
    }
}

// Damages seeds at random and compares the verdict on what was kept with the verdict on all the
// bytes. Refused messages are compared too: whatever the filter leaves of them must still bring
// the reader to the same error, panic or value.
TEST_CASE("stream filter: a damaged message reads from what is kept as it reads whole") {
    std::mt19937_64 rng(20261218);
    Unknowns u(rng, unknown_numbers);
    int refused = 0;
    for (int round = 0; round < 9000; ++round) {
        const int kind = round % 3;  // a model, a solution of layout 0, one of layout 1
        const Bytes seed = kind == 0   ? model_payload(u, 2)
                           : kind == 1 ? solution_v0_payload(u, 2)
                                       : solution_v1_payload(u, 2);
        const Bytes damaged = mutated(seed, rng);
        const auto& layout = kind == 0   ? ser::model_layout()
                             : kind == 1 ? ser::solution_v0_layout()
                                         : ser::solution_v1_layout();
        const Filtered f = filtered(layout, damaged, 1 + rng() % 40, rng() % 2 == 0);
        if (f.contradiction) continue;  // refused at once with the converter's error
        refused += f.refused;
        const auto version = kind == 1 ? ser::EnvelopeVersion::v0 : ser::EnvelopeVersion::v1;
        const std::string whole =
            kind == 0 ? model_verdict(damaged) : solution_verdict(damaged, version, damaged.size());
        // The kept bytes are read with the size of the unfiltered message, the same figure the
        // whole was read with, so that a verdict depending on this size can't differ for that
        // reason alone.
        const std::string kept = kind == 0 ? model_verdict(f.kept) : solution_verdict(f.kept, version, damaged.size());
        if (kept != whole) FAIL_TEXT("round " + std::to_string(round) + ": " + kept + "\n  whole: " + whole);
    }
    // If no damage made the filter refuse, the comparison above would say nothing about that path.
    CHECK(refused > 0);
}

TEST_CASE("stream filter: of a field that reads its last value, the ones before it go") {
    const Bytes sense = record(3, {'M', 'i', 'n'});
    // The last value is 0, and it has to stay as an explicit field: dropping it along with the 2
    // would lose what was written.
    const Bytes rows = cat({key(1, WireType::varint), varint(2), key(1, WireType::varint), varint(0)});
    Bytes repeated;
    for (int k = 0; k < 500; ++k) repeated = cat({repeated, key(1, WireType::varint), varint(7)});
    struct Row {
        const char* name;
        Bytes message;
        std::size_t kept;
    };
    // In the first row 500 fields of two bytes shrink to one. In the fourth, the record of {1, 2}
    // goes and the three bytes of {3} stay. The equal names both stay, at three bytes each,
    // because every element of a list counts.
    const Row rows_table[] = {
        {"a row count given 500 times", cat({repeated, sense}), 2 + sense.size()},
        {"with unknown fields between", cat({rows, key(99, WireType::varint), varint(1), rows, sense}),
         2 + sense.size()},
        {"one of another wire type stays (its reader refuses it)",
         cat({record(1, {}), key(1, WireType::varint), varint(3), sense}), 4 + sense.size()},
        {"bit streams too", cat({record(6, {1, 2}), record(6, {3}), sense}), 3 + sense.size()},
        {"names are a list", cat({record(2, {'a'}), record(2, {'a'}), sense}), 6 + sense.size()},
    };
    for (const Row& row : rows_table) {
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{4}}) {
            const Filtered f = filtered(ser::solution_v1_layout(), row.message, piece, false);
            CHECK_MESSAGE(f.kept.size() == row.kept, row.name);
            // These messages need not be valid solutions. What counts is that both sides give the
            // same text, errors included.
            CHECK_EQ(solution_verdict(f.kept, ser::EnvelopeVersion::v1, row.message.size()),
                     solution_verdict(row.message, ser::EnvelopeVersion::v1, row.message.size()));
        }
    }
}

TEST_CASE("stream filter: a sense longer than any sense reads as one, and alike") {
    const Bytes long_text(1000, 'x');
    Bytes not_utf8 = long_text;
    // The byte after it is 'x', so the sequence is broken inside the text, whereas in the next
    // case it is the end of the field that cuts the sequence off.
    not_utf8[500] = 0xC3;  // a lead byte without its continuation
    Bytes cut_at_end = long_text;
    cut_at_end.back() = 0xE2;
    Bytes split_sequence = long_text;  // a three-byte sequence, whole
    split_sequence[10] = 0xE2;
    split_sequence[11] = 0x82;
    split_sequence[12] = 0xAC;
    // One byte longer than "Minimize". It marks the limit: the row with eight bytes keeps them
    // all, the row with nine keeps none.
    const Bytes nine = {'M', 'i', 'n', 'i', 'm', 'i', 'z', 'e', 'd'};
    const Bytes minimize = {'M', 'i', 'n', 'i', 'm', 'i', 'z', 'e'};
    struct Row {
        const char* name;
        Bytes sense;
        std::size_t kept;  ///< bytes of the sense kept (1: a byte that is no UTF-8)
    };
    const Row rows[] = {
        {"a sense", minimize, 8},         {"nine bytes", nine, 0},
        {"long", long_text, 0},           {"long, no UTF-8", not_utf8, 1},
        {"long, cut sequence", cut_at_end, 1}, {"long, a sequence across pieces", split_sequence, 0},
    };
    for (const Row& row : rows) {
        for (const bool twice : {false, true}) {
            // A sense after it replaces it, and it goes, unless it is no
            // UTF-8: its reader refuses it still.
            const Bytes message = cat({record(3, row.sense), twice ? record(3, minimize) : Bytes{}});
            const Bytes v0 = cat({record(18, row.sense), twice ? record(18, minimize) : Bytes{}});
            // Pieces of 7 split the three-byte sequence: after a header of three bytes it starts
            // at offset 13, and the second piece ends at 14, between its first and second byte.
            // The validity check has to carry over from one piece to the next.
            for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
                const Filtered f = filtered(ser::solution_v1_layout(), message, piece, true);
                // The length keeps the width of its first spelling even when the content goes:
                // 1000 takes two bytes, so a long sense that keeps nothing still leaves a header
                // of three.
                const std::size_t header = 1 + varint(row.sense.size()).size();
                // A first sense that is followed by another leaves nothing, except the invalid
                // ones, whose single byte stays. For the broken long text given twice this makes 3
                // + 1 + 10 = 14 bytes, where 10 is the second record: key, length and eight
                // letters.
                const std::size_t first = twice && row.kept != 1 ? 0 : header + row.kept;
                CHECK_MESSAGE(f.kept.size() == first + (twice ? 10 : 0), row.name);
                CHECK_EQ(solution_verdict(f.kept, ser::EnvelopeVersion::v1, message.size()),
                         solution_verdict(message, ser::EnvelopeVersion::v1, message.size()));
                // Only the verdicts are compared here: key 18 takes two bytes, so the one-byte key
                // assumed in the header size above does not apply.
                const Filtered g = filtered(ser::solution_v0_layout(), v0, piece, false);
                CHECK_EQ(solution_verdict(g.kept, ser::EnvelopeVersion::v0, v0.size()),
                         solution_verdict(v0, ser::EnvelopeVersion::v0, v0.size()));
                const Bytes model_payload = cat({record(5, row.sense), twice ? record(5, minimize) : Bytes{}});
                CHECK_EQ(model_verdict(filtered(ser::model_layout(), model_payload, piece, false).kept),
                         model_verdict(model_payload));
            }
        }
    }
}

TEST_CASE("stream filter: of the empty constraint names only the first is kept, and all read alike") {
    ser::SerModel model;
    model.sense = "Min";
    // Three empty left-hand sides, three 8-byte right-hand sides and three comparators, so names
    // from the fourth on belong to no constraint.
    const Bytes three =
        cat({record(1, {}), record(1, {}), record(1, {}), record(2, Bytes(24, 0)), record(3, {0, 1, 2})});
    const auto names = [](std::initializer_list<std::string_view> list) {
        Bytes out;
        for (const std::string_view n : list) out = cat({out, record(4, Bytes(n.begin(), n.end()))});
        return out;
    };
    struct Row {
        const char* name;
        Bytes names;
        std::size_t dropped;  ///< bytes dropped
    };
    // An empty name takes two bytes. Six names with three empty ones keep the first of these and
    // drop 4 bytes; five empty names drop 8.
    const Row rows[] = {
        {"one used, one past the constraints", names({"a", "", "c", ""}), 2},
        {"past the constraints", names({"a", "b", "c", "", "", ""}), 4},
        {"all empty", names({"", "", "", "", ""}), 8},
        {"none empty", names({"a", "b"}), 0},
    };
    for (const Row& row : rows) {
        // The collection stays well under 128 bytes, so its length takes one byte before and after
        // filtering, and the sizes can be compared exactly.
        const Bytes payload = cat({record(2, cat({three, row.names})), model.encode()});
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{6}}) {
            const Filtered f = filtered(ser::model_layout(), payload, piece, piece == 6);
            CHECK_MESSAGE(f.kept.size() + row.dropped == payload.size(), row.name);
            CHECK_EQ(model_verdict(f.kept), model_verdict(payload));
        }
    }
}

TEST_CASE("stream filter: an environment's slot ids may come once each") {
    const auto ids = [](std::initializer_list<std::uint64_t> values) {
        Bytes packed;
        for (const std::uint64_t v : values) packed = cat({packed, varint(v)});
        return packed;
    };
    struct Row {
        const char* name;
        Bytes message;
        // The id the error must name, or none when the ids are distinct. An id of 0 counts as a
        // value here.
        std::optional<std::uint32_t> twice;
    };
    // This still fits in 32 bits, so the id is not shortened and the error names it in full.
    const std::uint64_t far = 4'000'000'000;
    // An id first past the bitmap, then within what enough ids seen allow it.
    const std::uint64_t later_near = 2'000'000;
    // The id 2,000,000 comes first, when hardly any ids have been seen, then 15,000 others, then
    // itself again. It must still be known after the bitmap has grown as far as its place.
    Bytes many;
    for (std::uint64_t i = 0; i < 15'000; ++i) many = cat({many, varint(i)});
    // In the sixth row, 2^32 + 1 has the same low 32 bits as 1, so the two collide and the error
    // names 1. In the row of zeros, the second of the thousand already contradicts.
    const Row rows[] = {
        {"distinct, out of order, over lists", cat({record(3, ids({5, 1, 9})), record(4, ids({0, 2})),
                                                    record(20, ids({far, 3}))}), std::nullopt},
        {"zeros", record(3, Bytes(1000, 0)), 0},
        {"in two lists", cat({record(3, ids({7, 8})), record(6, ids({1, 8}))}), 8},
        {"single and packed", cat({key(4, WireType::varint), varint(6), record(4, ids({6}))}), 6},
        {"far, twice", record(20, ids({far, 1, far})), static_cast<std::uint32_t>(far)},
        {"low 32 bits as the reader keeps them", record(3, ids({1, (std::uint64_t{1} << 32) + 1})), 1},
        {"far, then reached by the bitmap",
         cat({record(3, ids({later_near})), record(5, many), record(6, ids({later_near}))}), later_near},
    };
    for (const Row& row : rows) {
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            const Filtered f = filtered(ser::environment_layout(), row.message, piece, true);
            const auto expected = row.twice ? std::optional(ser::ser_error::slot_described_twice(*row.twice))
                                            : std::nullopt;
            // The whole error is compared, which also catches a contradiction reported for
            // distinct ids.
            if (f.contradiction != expected)
                FAIL_TEXT(std::string(row.name) + " in pieces of " + std::to_string(piece));
        }
    }
    // One id that takes the bitmap far out costs no more than the ids seen allow.
    ser::EnvironmentWatch watch;
    // A result that tests true means the id was seen before. The calls use different first
    // arguments, and the repeat must be noticed across them.
    CHECK(!watch.id(0, 3'000'000'000));
    for (std::uint64_t i = 0; i < 100'000; ++i) REQUIRE(!watch.id(1, i));
    CHECK(watch.id(2, 3'000'000'000));
}

TEST_CASE("stream filter: of the empty names of a list only the first is kept") {
    const Bytes empty_names = [] {
        Bytes b;
        for (int k = 0; k < 1000; ++k) b = cat({b, record(7, {})});
        return b;
    }();
    const Bytes named = cat({record(7, {'a'}), record(7, {}), record(7, {'b'})});
    struct Row {
        const char* name;
        Bytes message;
        std::size_t kept;                  ///< bytes kept
        bool contradicted;                 ///< a dropped empty name lies among the ids
    };
    // Each empty name takes two bytes. One id in a record of three bytes plus one name makes 5.
    // With two ids the second would need a dropped empty name as well, so the name '' is given
    // twice. The first row has the same names but no ids, and nothing contradicts.
    const Row rows[] = {
        {"no ids: the names go unused", empty_names, 2, false},
        {"one id: the first empty name serves it", cat({record(3, {0}), empty_names}), 5, false},
        {"two ids: a second variable named ''", cat({record(3, {0, 1}), empty_names}), 6, true},
        {"ids after the names", cat({empty_names, record(3, {0, 1})}), 6, true},
        {"names of other lists keep their own first", cat({empty_names, record(8, {}), record(8, {})}), 4, false},
        {"named ones stay", cat({named, named}), 2 * named.size() - 2, false},
    };
    for (const Row& row : rows) {
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            const Filtered f = filtered(ser::environment_layout(), row.message, piece, piece == 3);
            CHECK_MESSAGE(f.kept.size() == row.kept, row.name);
            // The error is the one for the empty name given twice; rows without a contradiction
            // expect none, also after finish().
            const auto expected = row.contradicted ? std::optional(ser::ser_error::name_given_twice(""))
                                                   : std::nullopt;
            CHECK_MESSAGE(f.contradiction == expected, row.name);
        }
    }
}


/// A compressed blob of `payload`.
Bytes compressed_blob(ByteView payload) {
    const auto frame = ser::zstd_compress(payload, 1);
    REQUIRE(frame.has_value());
    // The frame is wrapped first with the flag that says it is compressed, and then in the
    // versioned message.
    return ser::encode_versioned(
        {.version = 0, .data = ser::encode_compressed({.compressed = true, .data = *frame})});
}

/// What a compressed model blob reads as, left-hand sides taken out while
/// it decompresses (or the whole way, where that path stops).
std::string model_blob_verdict(ByteView blob) {
    return verdict([&]() -> std::expected<Bytes, ser::SerError> {
        auto m = ser::decode_model_blob(blob);
        if (!m) return std::unexpected(std::move(m.error()));
        return ser::model_to_ser(*m).encode();
    });
}

/// What it reads as when the filtered payload is held whole.
std::string whole_blob_verdict(ByteView blob) {
    static constexpr ser::MessageCheck check = ser::message_check<ser::SerModelView, &ser::model_layout>;
    auto payload = ser::unwrap_blob(blob, &check);
    // An unwrapping error gets the same prefix that verdict uses, so it can be compared directly
    // with the text of the other path.
    if (!payload) return "error: " + payload.error().text;
    return model_verdict(payload->payload);
}

TEST_CASE("stream filter: a model read with its left-hand sides taken out reads as the whole") {
    std::mt19937_64 rng(20261219);
    Unknowns u(rng, unknown_numbers);
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        const Bytes seed = model_payload(u, round % 3);
        // Every fourth round stays undamaged, which gives 750 of the 3000.
        const Bytes payload = round % 4 == 0 ? seed : mutated(seed, rng);
        const Bytes blob = compressed_blob(payload);
        const std::string whole = whole_blob_verdict(blob);
        const std::string taken = model_blob_verdict(blob);
        if (taken != whole) FAIL_TEXT("round " + std::to_string(round) + ": " + taken + "\n  whole: " + whole);
        read += whole.starts_with("ok");
    }
    // The 750 undamaged payloads alone don't pass this: some damaged ones have to read well too,
    // so that the comparison covers damage that changes a value and not just errors.
    CHECK(read > 750);
}

TEST_CASE("stream filter: taken records leave what reads without them") {
    // Ten bytes: key, length and eight bytes of content. This is the size expected for a record
    // handed out.
    const Bytes lhs = record(4, Bytes(8, 0));
    const Bytes lists = cat({record(2, Bytes(8, 0)), record(3, {0}), record(4, {'c'})});
    struct Row {
        const char* name;
        Bytes message;
        std::vector<std::size_t> taken;  ///< sizes of the records handed out
        bool declined;
    };
    // The unknown field 70000 adds 305 bytes to its record, yet the size handed out is still 10.
    // In the last row, 0x07 carries wire type 7, which does not exist, so the record can't be
    // followed to its end.
    const Row rows[] = {
        {"each record, empty ones too, around an unknown field",
         cat({record(1, lhs), record(1, {}), key(99, WireType::varint), varint(5), lists}), {10, 0}, false},
        {"unknown fields inside a record go before it is handed out",
         cat({record(1, cat({lhs, record(70000, Bytes(300, 1))})), lists}), {10}, false},
        {"a record that breaks inside declines", cat({record(1, cat({lhs, Bytes{0x07}})), lists}), {}, true},
    };
    for (const Row& row : rows) {
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            std::vector<std::size_t> sizes;
            const auto take = [&](ByteView r) {
                sizes.push_back(r.size());
                return ser::Taken::held;
            };
            // The filter is given the address of this object, so it is declared first and outlives
            // the filter.
            const ser::TakenRecords taken{&ser::constraints_layout(), 1, take};
            ser::StreamFilter filter(ser::constraints_layout(), std::nullopt, &taken);
            Bytes kept;
            const std::size_t step = piece == 0 ? row.message.size() : piece;
            for (std::size_t at = 0; at < row.message.size() && !filter.stopped(); at += step) {
                const std::size_t from = kept.size();
                const ByteView next = ByteView(row.message).subspan(at, std::min(step, row.message.size() - at));
                kept.insert(kept.end(), next.begin(), next.end());
                kept.resize(filter.feed(kept, from));
            }
            CHECK_MESSAGE(filter.declined() == row.declined, row.name);
            // After a decline, neither the sizes nor the kept bytes are compared.
            if (row.declined) continue;
            CHECK_MESSAGE(sizes == row.taken, row.name);
            // Equal bytes, not just equal size: the keys and lengths of the taken records must be
            // gone along with their content.
            CHECK_MESSAGE(kept == lists, row.name);
        }
    }
}

TEST_CASE("stream filter: records are taken from one message of their parent layout only") {
    const Bytes constraints = record(1, record(4, Bytes(8, 0)));
    // Field 2 occurs twice, with another field between, so records of two separate constraints
    // messages would have to be taken.
    const Bytes model = cat({record(2, constraints), record(1, {}), record(2, constraints)});
    const auto take = [](ByteView) { return ser::Taken::held; };
    const ser::TakenRecords taken{&ser::constraints_layout(), 1, take};
    ser::StreamFilter filter(ser::model_layout(), std::nullopt, &taken);
    Bytes kept = model;
    kept.resize(filter.feed(kept, 0));
    // Taking can't go on at the second parent message, and the filter has to say so instead of
    // mixing the records of both.
    CHECK(filter.declined());
}

/// What the filter keeps of `message` fed in pieces of `piece` bytes, with
/// the second pass a decoder makes when the first left out list elements
/// that the message uses (or left some out, then stopped following).
Filtered filtered_twice(const ser::StreamLayout& layout, const Bytes& message, std::size_t piece) {
    const auto run = [&](ser::StreamFilter& filter) {
        Filtered out;
        // `piece` must be above zero here, since the loop would not advance otherwise; unlike in
        // filtered, 0 does not stand for the whole message.
        for (std::size_t at = 0; at < message.size() && !filter.contradiction(); at += piece) {
            const std::size_t from = out.kept.size();
            const ByteView next = ByteView(message).subspan(at, std::min(piece, message.size() - at));
            out.kept.insert(out.kept.end(), next.begin(), next.end());
            out.kept.resize(filter.feed(out.kept, from));
        }
        out.refused = filter.refused();
        out.contradiction = filter.contradiction() ? filter.contradiction() : filter.finish();
        return out;
    };
    ser::StreamFilter first(layout, std::nullopt);
    Filtered once = run(first);
    if (once.contradiction) return once;
    // The limits say how far the lists are needed after all. The second pass starts again from the
    // first byte, because elements already left out can't be brought back.
    const std::vector<ser::ListLimits> limits = first.shortfalls();
    if (!limits.empty()) {
        ser::StreamFilter second(layout, std::nullopt, nullptr, limits);
        Filtered again = run(second);
        // One repeat has to be enough: with the limits known from the start, nothing that is
        // needed may be missing again.
        CHECK(second.shortfalls().empty());
        return again;
    }
    // When the filter stopped following the message, the first pass can't tell what the rest would
    // have justified, so the lists are held whole in the repeat.
    if (once.refused && first.left_out_any()) {
        ser::StreamFilter whole(layout, std::nullopt, ser::StreamFilter::WholeLists{});
        return run(whole);
    }
    return once;
}

std::string constraints_verdict(ByteView payload) {
    return verdict([&]() -> std::expected<Bytes, ser::SerError> {
        // A new environment for each read keeps two verdicts independent of each other.
        const orvane::EnvHandle env = orvane::EnvHandle::make(orvane::Environment(0));
        auto c = ser::decode_constraints(payload, env);
        if (!c) return std::unexpected(std::move(c.error()));
        return ser::constraints_to_ser(*c).encode();
    });
}

std::string environment_verdict(ByteView payload) {
    return verdict([&]() -> std::expected<Bytes, ser::SerError> {
        auto e = ser::decode_environment(payload);
        if (!e) return std::unexpected(std::move(e.error()));
        return ser::environment_to_ser(*e).encode();
    });
}

/// `seed` with a small window around `at` damaged.
Bytes damaged_near(const Bytes& seed, std::size_t at, std::mt19937_64& rng) {
    // The window is at most 48 bytes and is clipped at both ends, so a place at the very end
    // damages the last 24 bytes.
    const std::size_t from = at > 24 ? at - 24 : 0;
    const std::size_t to = std::min(seed.size(), at + 24);
    const auto place = [&](std::size_t i) { return seed.begin() + static_cast<std::ptrdiff_t>(i); };
    const Bytes window(place(from), place(to));
    return cat({Bytes(seed.begin(), place(from)), mutated(window, rng), Bytes(place(to), seed.end())});
}

TEST_CASE("stream filter: lists held only as far as others justify read as the whole, damaged or not") {
    // Past a MiB of elements that nothing justifies yet: a collection whose
    // lists come before its left-hand sides or run past them, an
    // environment whose bounds and names come before its ids or run past them.
    const std::size_t many = 150000;
    // Appends in place. Building these buffers with cat, which makes a new one each time, would
    // copy everything so far in each of the 150,000 steps.
    const auto append = [](Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); };
    Bytes lhs, names, ids, env_names;
    for (std::size_t i = 0; i < many; ++i) {
        append(lhs, record(1, {}));
        append(names, record(4, {'<', 'N', 'N', '>'}));
        append(ids, varint(i));
        // The names have to differ, as a repeated one would be a contradiction and the seed would
        // not read.
        const std::string name = "v" + std::to_string(i);
        append(env_names, record(9, Bytes(name.begin(), name.end())));
    }
    // 1,200,000 bytes, which alone is more than a MiB (1,048,576).
    const Bytes rhs = record(2, Bytes(8 * many, 0));
    const Bytes comparators = record(3, Bytes(many, 1));
    // Every lower flag is set and no upper one, so there is one 8-byte lower bound per variable
    // and no list of upper bounds.
    const Bytes bounds = cat({key(2, WireType::varint), varint(many), record(11, Bytes(many, 1)),
                              record(12, Bytes(many, 0)), record(13, Bytes(8 * many, 0))});
    const Bytes three = cat({record(1, {}), record(1, {}), record(1, {}), record(2, Bytes(24, 0)),
                             record(3, {0, 1, 2}), record(4, {'a'}), record(4, {'b'}), record(4, {'c'})});
    const Bytes one_id = cat({key(2, WireType::varint), varint(1), record(5, {0}), record(9, {'v'}), record(11, {1}),
                              record(12, {0}), record(13, Bytes(8, 0))});
    struct Seed {
        const char* name;
        bool constraints;
        Bytes message;
        std::vector<std::size_t> near;  ///< where damage goes, besides anywhere
        bool unused = false;            ///< most of it is of no use to the reader
    };
    // For the lists that run past their use, damage aims four bytes into the long record. Its key
    // takes one byte and its length four, so the window covers the header, the end of the field
    // before it and the first elements.
    const std::vector<Seed> seeds = {
        {"lists first", true, cat({rhs, comparators, names, lhs}), {rhs.size(), rhs.size() + comparators.size()}},
        {"comparators past three", true, cat({three, record(3, Bytes(std::size_t{3} << 20, 0))}), {three.size() + 4},
         true},
        {"right-hand sides past three", true, cat({three, record(2, Bytes(std::size_t{2} << 20, 0))}),
         {three.size() + 4}, true},
        {"bounds and names first", false, cat({bounds, env_names, record(5, ids)}), {bounds.size()}},
        {"names and flags past one id", false,
         cat({one_id, env_names, record(11, Bytes(std::size_t{3} << 20, 0))}),
         {one_id.size() + env_names.size() + 4}, true},
    };
    std::mt19937_64 rng(20261220);
    for (const Seed& seed : seeds) {
        const auto read = [&](ByteView m) {
            return seed.constraints ? constraints_verdict(m) : environment_verdict(m);
        };
        const auto& layout = seed.constraints ? ser::constraints_layout() : ser::environment_layout();
        for (int round = 0; round < 30; ++round) {
            std::vector<std::size_t> places = seed.near;
            // Besides the places named by the seed, damage may fall on the end of the message or
            // anywhere in it. The joints between lists would rarely be hit by chance in messages
            // of this size.
            places.push_back(seed.message.size());
            places.push_back(rng() % seed.message.size());
            const Bytes message =
                round == 0 ? seed.message : damaged_near(seed.message, places[rng() % places.size()], rng);
            // Pieces run from 1 KiB to 128 KiB, all smaller than these messages, so the lists
            // arrive over many calls.
            const Filtered f = filtered_twice(layout, message, std::size_t{1} << (10 + rng() % 8));
            if (f.contradiction) continue;
            const std::string whole = read(message);
            // The undamaged seed must read well, or the rounds after it would only compare errors.
            if (round == 0) CHECK_MESSAGE(whole.starts_with("ok"), seed.name);
            if (read(f.kept) != whole)
                FAIL_TEXT(std::string(seed.name) + " round " + std::to_string(round) + ": " + read(f.kept) +
                          "\n  whole: " + whole);
            // What is of no use is held no further than the margin.
            if (round == 0 && seed.unused) CHECK_MESSAGE(f.kept.size() < (std::size_t{3} << 19), seed.name);
        }
    }
}

}  // namespace
