// The blob layers: envelope and compression layer, zstd in both directions,
// the fallbacks for input without layers, and robustness against damage.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_text.hpp"
#include "testing.hpp"
#include "core/panic.hpp"
#include "serialization/bytes.hpp"
#include "serialization/compression.hpp"
#include "serialization/envelope.hpp"

namespace {

using orvane::ser::Bytes;
using orvane::ser::ByteView;
using orvane::ser::EnvelopeVersion;
using orvane::ser::SerErrc;
using orvane::ser::Unwrapped;
namespace ser = orvane::ser;
using byte_text::cat;
using byte_text::hex;

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes bytes_of(ByteView view) { return Bytes(view.begin(), view.end()); }

/// Pseudo-random bytes (incompressible) from a fixed seed.
Bytes noise(std::size_t n, std::uint64_t seed) {
    // The standard fixes the sequence of mt19937_64 for a given seed, so the same n and seed give
    // the same bytes on every run and platform. Each byte is the low 8 bits of one 64-bit draw.
    std::mt19937_64 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

/// Repetitive bytes that compress well: n bytes of a short text pattern.
Bytes pattern(std::size_t n) {
    const std::string_view unit = "x[12] + 3.5 * y[7] ";
    Bytes out(n);
    // The unit is 19 characters long, so byte 19 is 'x' again and the text repeats from there; the
    // last repetition may be cut short.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(unit[i % unit.size()]);
    return out;
}

/// A zstd frame of `data` (checked, since the tests below build on it).
Bytes frame(const Bytes& data, std::int32_t level = 3) {
    auto f = ser::zstd_compress(data, level);
    CHECK(f.has_value());
    // On an error the result is empty Bytes, so the dereference is reached only when a frame
    // exists.
    return f ? *f : Bytes{};
}

bool starts_with(const Bytes& b, const Bytes& head) {
    // The size test has to come first: this form of std::equal reads head.size() bytes from b and
    // has no bound of its own. An empty head matches everything.
    return b.size() >= head.size() && std::equal(head.begin(), head.end(), b.begin());
}

const Bytes zstd_magic = hex("28 B5 2F FD");

/// The panic text of unwrap_versioned(blob), or "" when it does not panic.
std::string panic_text(const Bytes& blob) {
    // unwrap_versioned returns a plain value with no error branch, so a refused version can only
    // be seen by catching the panic.
    try {
        (void)ser::unwrap_versioned(blob);
    } catch (const orvane::Panic& p) {
        return p.text();
    }
    return "";
}

// ---------------------------------------------------------------- messages

TEST_CASE("envelope messages: golden bytes and round trips") {
    const Bytes payload = hex("AA BB");
    struct Row {
        std::uint32_t version;
        Bytes data;
        const char* bytes;
    };
    // Tag 08 is field 1 as a varint, tag 12 is field 2 with a length in front. A zero version and
    // empty data are left out, so the first row encodes to no bytes at all. Version 300 needs two
    // varint bytes: 0x2C + 2 * 128 = 44 + 256 = 300, written low group first as AC 02.
    const Row versioned[] = {
        {0, {}, ""},
        {1, {}, "08 01"},
        {0, payload, "12 02 AA BB"},
        {1, payload, "08 01 12 02 AA BB"},
        {300, payload, "08 AC 02 12 02 AA BB"},
    };
    for (const Row& row : versioned) {
        const Bytes out = ser::encode_versioned({.version = row.version, .data = row.data});
        CHECK_EQ(out, hex(row.bytes));
        const auto back = ser::decode_versioned(out);
        CHECK((back && back->version == row.version && Bytes(back->data.begin(), back->data.end()) == row.data));
    }
    // The compression layer has the same shape, with a flag where the envelope has its version. A
    // false flag and empty data are left out independently of each other, which the four
    // combinations cover.
    CHECK_EQ(ser::encode_compressed({.compressed = false, .data = {}}), Bytes{});
    CHECK_EQ(ser::encode_compressed({.compressed = false, .data = payload}), hex("12 02 AA BB"));
    CHECK_EQ(ser::encode_compressed({.compressed = true, .data = payload}), hex("08 01 12 02 AA BB"));
    CHECK_EQ(ser::encode_compressed({.compressed = true, .data = {}}), hex("08 01"));
    // The flag is written here as 2, a value the encoder does not produce in the checks above; the
    // decoder must take it as true and still read the one data byte after it.
    const Bytes flag_two = hex("08 02 12 01 CC");
    const auto layer = ser::decode_compressed(flag_two);
    CHECK((layer && layer->compressed && layer->data.size() == 1 && layer->data[0] == 0xCC));

    // Decode errors name the envelope's messages and fields.
    const auto bad = ser::decode_versioned(hex("0A 00"));
    CHECK((!bad && bad.error().text() ==
                      "failed to decode Protobuf message: SerVersioned.version: invalid wire type: "
                      "LengthDelimited (expected Varint)"));
    // The length says three bytes and one follows. The decoder has to report this rather than hand
    // out a shortened field, because the unwrapping functions rely on that error to recognise
    // input without layers.
    const auto bad_layer = ser::decode_compressed(hex("12 03 AA"));
    CHECK((!bad_layer &&
          bad_layer.error().text() == "failed to decode Protobuf message: SerCompressed.data: buffer underflow"));
}

// ---------------------------------------------------------------- wrapping

TEST_CASE("wrap: uncompressed layers are plain and ignore the level") {
    const Bytes payload = text_bytes("payload");
    // "payload" is 7 bytes, hence the length 07, and the flag is absent because it is false.
    const Bytes expected_layer = cat({hex("12 07"), payload});
    for (const std::optional<bool> compress : {std::optional<bool>{}, std::optional<bool>{false}}) {
        // The extreme level shows that it is not even checked when nothing is compressed: the same
        // plain layer must come out, without an error.
        for (const std::optional<std::int32_t> level :
             {std::optional<std::int32_t>{}, std::optional<std::int32_t>{3}, std::optional<std::int32_t>{-7},
              std::optional<std::int32_t>{std::numeric_limits<std::int32_t>::max()}}) {
            const auto layer = ser::wrap_compressed(payload, compress, level);
            CHECK((layer && *layer == expected_layer));
        }
    }
    // Everything empty and version 0: the empty blob.
    const auto empty = ser::wrap_blob({}, ser::envelope_version_v0, false, 3);
    CHECK((empty && empty->empty()));
    // The envelope's data is the whole inner layer, so its length is 2 + 7 = 9, one tag byte and
    // one length byte more than the payload.
    const auto v1 = ser::wrap_blob(payload, ser::envelope_version_v1, std::nullopt, std::nullopt);
    CHECK((v1 && *v1 == cat({hex("08 01 12 09"), expected_layer})));
    CHECK_EQ(ser::wrap_versioned(expected_layer, 0), cat({hex("12 09"), expected_layer}));
}

TEST_CASE("wrap: compressed layers hold one zstd frame of the payload at any level") {
    // The list includes no level, zero, negative levels and both ends of int32. wrap_compressed
    // must succeed for all of them, so a level outside zstd's own range may not surface as an
    // error.
    const std::optional<std::int32_t> levels[] = {
        std::nullopt, 1, 3, 9, 19, 22, 0, -1, -50,
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
    };
    // The two large payloads are bigger than zstd's largest block of 128 KB, so their frames span
    // several blocks, once for data that shrinks and once for data that does not.
    const Bytes payloads[] = {Bytes{}, text_bytes("a"), pattern(1000), pattern(600000), noise(300000, 7)};
    for (const auto level : levels) {
        for (const Bytes& payload : payloads) {
            const auto layer = ser::wrap_compressed(payload, true, level);
            CHECK(layer.has_value());
            if (!layer) continue;
            // The data tag is expected for the empty payload too: a frame of nothing still has a
            // header, so the field is not empty and is not left out.
            CHECK(starts_with(*layer, hex("08 01 12")));
            const auto parsed = ser::decode_compressed(*layer);
            CHECK((parsed && parsed->compressed &&
                  starts_with(Bytes(parsed->data.begin(), parsed->data.end()), zstd_magic)));
            // The version is an argument here, not something read from the layer.
            // unwrap_compressed only hands it on in its result.
            const auto back = ser::unwrap_compressed(*layer, EnvelopeVersion::v0);
            CHECK((back && bytes_of(back->payload) == payload && back->version == EnvelopeVersion::v0));
        }
    }
    // Repetitive data does shrink.
    const auto small = ser::wrap_compressed(pattern(600000), true, 3);
    CHECK((small && small->size() < 10000));
}

TEST_CASE("write_blob: the blob wrap_blob makes, written once into the room asked for") {
    const Bytes payloads[] = {Bytes{}, text_bytes("a"), pattern(200), noise(70000, 9)};
    // Compressed whole or, held whole up to no size, in pieces.
    for (const Bytes& payload : payloads) {
        for (const std::uint32_t version : {0u, 1u}) {
            for (const auto& [compress, whole_up_to] :
                 {std::pair{std::optional<bool>{}, ser::max_whole_payload_to_compress},
                  std::pair{std::optional<bool>{false}, std::uint64_t{0}},
                  std::pair{std::optional<bool>{true}, ser::max_whole_payload_to_compress},
                  std::pair{std::optional<bool>{true}, std::uint64_t{0}}}) {
                // The room is filled with 0xEE before it is handed out, so a byte that write_blob
                // leaves unwritten shows up in the comparison with wrap_blob. The span points into
                // `bytes`, and a second request would refill it and wipe what was written, one
                // more reason for the count in `asked`.
                struct Room final : ser::BlobOutput {
                    std::span<std::uint8_t> room(std::size_t size) override {
                        ++asked;
                        bytes.assign(size, 0xEE);
                        return bytes;
                    }
                    int asked = 0;
                    Bytes bytes;
                } out;
                // Source for a payload held whole: the room it gets must be exactly the payload,
                // without space for tags or lengths.
                const auto into_room = [&](std::span<std::uint8_t> room) -> std::expected<void, ser::SerError> {
                    CHECK_EQ(room.size(), payload.size());
                    std::copy(payload.begin(), payload.end(), room.begin());
                    return {};
                };
                // In pieces of up to 3 bytes: the frame takes any split.
                const auto into_drain = [&](ser::wire::ByteDrain drain) -> std::expected<void, ser::SerError> {
                    // The last piece is shorter when the size is no multiple of 3: 200 bytes
                    // arrive as 66 pieces of 3 and one of 2. An empty payload never calls the
                    // drain.
                    for (std::size_t at = 0; at < payload.size(); at += 3)
                        drain(ser::ByteView(payload).subspan(at, std::min<std::size_t>(3, payload.size() - at)));
                    return {};
                };
                const auto written = ser::write_blob(payload.size(), {into_room, into_drain, whole_up_to}, version,
                                                     compress, 3, out);
                CHECK(written.has_value());
                // Exactly one request is expected even when the blob is empty (no payload, version
                // 0, uncompressed); the room then has size 0.
                CHECK_EQ(out.asked, 1);
                const auto wrapped = ser::wrap_blob(payload, version, compress, 3);
                // No choice counts as uncompressed, as in wrap_compressed. Such a blob is fully
                // determined by payload and version, so it can be compared byte for byte.
                if (!compress.value_or(false)) {
                    CHECK((wrapped && out.bytes == *wrapped));
                    continue;
                }
                // Compressed: the same layers around a frame that reads back (the frames are not compared).
                const auto back = ser::unwrap_blob(out.bytes);
                CHECK((back && bytes_of(back->payload) == payload));
                const auto envelope = ser::decode_versioned(out.bytes);
                CHECK((envelope && envelope->version == version));
            }
        }
    }
}

TEST_CASE("blobs: every way of writing reads back with its version") {
    // The second payload begins with 08 01, which on its own would read as a version field. Inside
    // the layers it is plain data and must come back whole.
    const Bytes payloads[] = {Bytes{}, text_bytes("\x08\x01 not an envelope"), pattern(5000), noise(2000, 3)};
    struct Mode {
        std::optional<bool> compress;
        std::optional<std::int32_t> level;
    };
    const Mode modes[] = {{std::nullopt, std::nullopt}, {false, 5}, {true, std::nullopt}, {true, 1}, {true, 19}};
    for (const Bytes& payload : payloads) {
        for (const Mode& mode : modes) {
            for (const std::uint32_t version : {ser::envelope_version_v0, ser::envelope_version_v1}) {
                const auto blob = ser::wrap_blob(payload, version, mode.compress, mode.level);
                CHECK(blob.has_value());
                if (!blob) continue;
                // Version 1 with an empty, uncompressed payload is the version field alone, two
                // bytes; a longer blob goes on with the data tag.
                if (version == 1) CHECK(starts_with(*blob, hex(blob->size() > 2 ? "08 01 12" : "08 01")));
                // Version 0 is not written, so the blob opens with the data tag. The empty blob is
                // left out because it has no first byte.
                if (version == 0 && !blob->empty()) CHECK_EQ((*blob)[0], 0x12);
                const auto back = ser::unwrap_blob(*blob);
                CHECK(back.has_value());
                if (!back) continue;
                CHECK(bytes_of(back->payload) == payload);
                CHECK(back->version == (version == 0 ? EnvelopeVersion::v0 : EnvelopeVersion::v1));
            }
        }
    }
}

// ---------------------------------------------------------------- unwrapping the envelope

TEST_CASE("unwrap_versioned: versions, absent data and the bare-payload fallback") {
    struct Row {
        const char* blob;
        const char* payload;
        EnvelopeVersion version;
    };
    // Fields may come in either order and may repeat. In 81 80 80 80 10 the first byte gives 1 and
    // the last gives 16 * 2^28 = 2^32; the low 32 bits of the sum are 1, hence v1. The rows of the
    // second group fail to decode as an envelope, and the whole input is then returned, including
    // the part that did parse, as in 08 01 12.
    const Row rows[] = {
        {"", "", EnvelopeVersion::v0},
        {"08 00", "", EnvelopeVersion::v0},
        {"08 01", "", EnvelopeVersion::v1},
        {"12 02 AA BB", "AA BB", EnvelopeVersion::v0},
        {"12 02 AA BB 08 01", "AA BB", EnvelopeVersion::v1},
        {"08 01 08 00 12 01 AA 12 01 BB", "BB", EnvelopeVersion::v0},  // the last occurrence wins
        {"08 81 80 80 80 10", "", EnvelopeVersion::v1},                 // uint32 keeps the low 32 bits
        {"18 05 12 00", "", EnvelopeVersion::v0},                       // unknown fields are skipped
        // Input that is no envelope is the payload itself, of the newest layout.
        {"FF", "FF", EnvelopeVersion::latest},
        {"0A 01 00", "0A 01 00", EnvelopeVersion::latest},            // version as a record
        {"10 03", "10 03", EnvelopeVersion::latest},                  // data as a varint
        {"12 05 AA", "12 05 AA", EnvelopeVersion::latest},            // data past the end
        {"08 01 12", "08 01 12", EnvelopeVersion::latest},
        {"00", "00", EnvelopeVersion::latest},
    };
    for (const Row& row : rows) {
        const Bytes blob = hex(row.blob);
        const Unwrapped out = ser::unwrap_versioned(blob);
        // A failure is reported with the blob's hex text, since a plain check inside the loop
        // would not say which row it was.
        if (!(bytes_of(out.payload) == hex(row.payload) && out.version == row.version)) {
            FAIL_TEXT(std::string("unwrap_versioned of ") + row.blob);
        }
    }
}

TEST_CASE("unwrap_versioned: version 2 and above is a panic, \"unkown version\"") {
    // The third blob is the largest uint32. The fourth holds 2^32 + 2, which is cut to 2 before
    // the version is judged, and the last has its version after the data, so the verdict needs the
    // whole message.
    for (const char* blob : {"08 02", "08 02 12 01 AA", "08 FF FF FF FF 0F", "08 82 80 80 80 10", "12 00 08 07"}) {
        CHECK_EQ(panic_text(hex(blob)), "unkown version");
    }
    const Bytes version_3 = hex("08 03");
    // unwrap_blob lets the panic through instead of turning it into its error result, so callers
    // that pass on foreign blobs have to expect both.
    CHECK_PANICS(ser::unwrap_blob(version_3));
    CHECK_EQ(panic_text(hex("08 01")), "");
}

// ---------------------------------------------------------------- unwrapping the compression layer

TEST_CASE("unwrap_compressed: stored, compressed and bare payloads") {
    // The 200 noise bytes do not shrink, which keeps the frame above 127 bytes; the pattern alone
    // could compress to less and break the two-byte length used below.
    const Bytes data = cat({pattern(3000), noise(200, 5)});
    const Bytes f = frame(data);
    struct Row {
        const char* name;
        Bytes payload;
        Bytes expected;
    };
    // The "compressed" row writes the length varint by hand: low 7 bits with the continuation bit,
    // then the rest. A frame of 250 bytes would give FA 01, as 122 + 1 * 128 = 250. The last two
    // rows hold several frames in one data field: their contents are joined in order, and a
    // skippable frame adds nothing.
    const std::vector<Row> rows = {
        {"empty", {}, {}},
        {"stored", hex("12 02 AA BB"), hex("AA BB")},
        {"stored, flag written as false", hex("08 00 12 01 AA"), hex("AA")},
        {"flag alone", hex("08 00"), {}},
        {"no layer: passed on unchanged", hex("FF FF 01"), hex("FF FF 01")},
        {"no layer: data as a varint", hex("10 05"), hex("10 05")},
        {"compressed", cat({hex("08 01 12"), {static_cast<std::uint8_t>(f.size() | 0x80),
                                             static_cast<std::uint8_t>(f.size() >> 7)}, f}), data},
        {"any non-zero flag means compressed",
         cat({hex("08 02"), ser::encode_compressed({.compressed = false, .data = f})}), data},
        {"two frames in a row", ser::encode_compressed({.compressed = true, .data = cat({f, frame(hex("01 02"))})}),
         cat({data, hex("01 02")})},
        {"a skippable frame before the data",
         ser::encode_compressed({.compressed = true, .data = cat({hex("50 2A 4D 18 03 00 00 00 AA BB CC"), f})}), data},
    };
    CHECK((f.size() >= 128 && f.size() < 16384));  // the hand-made length above takes two bytes
    for (const Row& row : rows) {
        // The version must not influence how the layer is read, so each row is expected to give
        // the same payload under each version and to return the version it was given.
        for (const EnvelopeVersion version : {EnvelopeVersion::v0, EnvelopeVersion::v1, EnvelopeVersion::latest}) {
            const auto out = ser::unwrap_compressed(row.payload, version);
            if (!(out && bytes_of(out->payload) == row.expected && out->version == version)) {
                FAIL_TEXT(std::string("unwrap_compressed: ") + row.name);
            }
        }
    }
}

TEST_CASE("unwrap_compressed: data that is no sound zstd stream is an input-output error") {
    const Bytes f = frame(pattern(5000));
    // Without its last 3 bytes the frame starts correctly but never ends, the typical shape of a
    // truncated blob.
    const Bytes cut(f.begin(), f.end() - 3);
    // A frame header that declares 2^40 bytes of content, then nothing: the
    // output must not be sized from the declaration.
    const Bytes huge_declared = hex("28 B5 2F FD C0 00 00 00 00 00 00 01 00 00");
    // The same declaration on a single-segment frame, whose window is the content size.
    const Bytes huge_window = hex("28 B5 2F FD E0 00 00 00 00 00 01 00 00 01 00 00");
    struct Row {
        const char* name;
        Bytes data;
        SerErrc kind;
        const char* text;  // nullptr: the library's own text, not pinned here
    };
    // Two kinds are kept apart: input that stops before a frame is complete, which includes no
    // input at all, and input that zstd rejects. Bytes after a finished frame are read as the next
    // frame, so trailing garbage is an error and not ignored.
    const std::vector<Row> rows = {
        {"not zstd", text_bytes("hello world"), SerErrc::decompression_failed, "Unknown frame descriptor"},
        {"empty", {}, SerErrc::incomplete_frame, "incomplete frame"},
        {"magic only", zstd_magic, SerErrc::incomplete_frame, "incomplete frame"},
        {"cut frame", cut, SerErrc::incomplete_frame, "incomplete frame"},
        {"frame then garbage", cat({f, text_bytes("garbage!")}), SerErrc::decompression_failed, "Unknown frame descriptor"},
        {"frame then a cut frame", cat({f, cut}), SerErrc::incomplete_frame, "incomplete frame"},
        {"huge declared size, no blocks", huge_declared, SerErrc::incomplete_frame, "incomplete frame"},
        {"huge window", huge_window, SerErrc::decompression_failed, nullptr},
    };
    for (const Row& row : rows) {
        const Bytes layer = ser::encode_compressed({.compressed = true, .data = row.data});
        const auto out = ser::unwrap_compressed(layer, EnvelopeVersion::v1);
        // The text must not be empty even where the row does not pin it. The null test has to
        // precede the comparison, which would otherwise read a null pointer.
        const bool as_expected = !out && out.error().kind == row.kind && !out.error().text.empty() &&
                                 (row.text == nullptr || out.error().text == row.text);
        if (!as_expected) {
            const std::string got = out ? std::string("data") : out.error().text;
            FAIL_TEXT(std::string("decompression failure: ") + row.name + " gave " + got);
        }
    }
    // Straight from a blob as well.
    const Bytes not_zstd = cat({hex("08 01 12 0D 08 01 12 09"), text_bytes("not zstd!")});
    const auto blob = ser::unwrap_blob(not_zstd);
    CHECK((!blob && blob.error().text == "Unknown frame descriptor"));
}

// ---------------------------------------------------------------- robustness

TEST_CASE("damaged blobs never crash: a seeded mutation loop") {
    std::vector<Bytes> seeds;
    // Two compression settings, two versions and three payloads give 12 seeds, one of which is the
    // empty blob.
    for (const bool compress : {false, true}) {
        for (const std::uint32_t version : {0u, 1u}) {
            for (const Bytes& payload : {pattern(700), noise(200, 11), Bytes{}}) {
                const auto blob = ser::wrap_blob(payload, version, compress, 3);
                CHECK(blob.has_value());
                if (blob) seeds.push_back(*blob);
            }
        }
    }
    std::mt19937_64 rng(77);
    // The zero case avoids a division by zero in the modulo.
    auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
    int read = 0, io_errors = 0, panics = 0;
    for (int round = 0; round < 6000; ++round) {
        const Bytes& seed = seeds[below(seeds.size())];
        const Bytes& other = seeds[below(seeds.size())];
        const Bytes b = byte_text::mutated(seed, rng, other);
        try {
            // A round ends as data, as an error with a text, or as the version panic. Damage to
            // the envelope itself often still counts as read, because undecodable input falls back
            // to being the payload. Another exception type would escape the handler below.
            const auto out = ser::unwrap_blob(b);
            if (out) {
                ++read;
            } else {
                ++io_errors;
                CHECK(!out.error().text.empty());
            }
        } catch (const orvane::Panic& p) {
            // The one fatal outcome a damaged blob may have.
            ++panics;
            CHECK_EQ(p.text(), "unkown version");
        }
    }
    // Both outcomes must have occurred, otherwise the mutations would be too weak or too strong to
    // exercise the two paths. Panics are counted but not required.
    CHECK(read > 0);
    CHECK(io_errors > 0);
}

}  // namespace
