// Tests of the small utilities in core/util: Sqids ids, SipHash-1-3 and large buffers.
//
// Expected Sqids texts come from the `sqids` package (PyPI), the reference
// encoder. Expected hashes come from CPython 3.12, which hashes `bytes` with
// SipHash-1-3: under PYTHONHASHSEED=0 the key is all zero, and under
// PYTHONHASHSEED=1 it is the 16 bytes of CPython's seeded generator
// (x = x * 214013 + 2531011, byte = (x >> 16) & 0xff), read as two
// little-endian words.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testing.hpp"
#include "core/shared_locked.hpp"
#include "core/util/large_buffer.hpp"
#include "core/util/siphash.hpp"
#include "core/util/sqids.hpp"

namespace {

// ---------------------------------------------------------------------------
// Sqids

struct SqidsRow {
    std::vector<std::uint64_t> numbers;
    std::string_view id;
};

std::vector<std::uint64_t> iota_list(std::uint64_t n) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = 0; i < n; ++i) out.push_back(i);
    return out;
}

TEST_CASE("sqids_encode matches the reference encoder") {
    constexpr std::uint64_t u64_max = 18446744073709551615ULL;
    const SqidsRow rows[] = {
        {{0}, "bM"},
        {{1}, "Uk"},
        {{2}, "gb"},
        {{3}, "Ef"},
        {{4294967295ULL}, "EFF5Loc"},
        // The digit count grows at powers of the 61 digit characters.
        {{60}, "cc"},
        {{61}, "Ukp"},
        {{3720}, "bbb"},
        {{3721}, "Ukpp"},
        // The first candidate is blocked ("CocK": a word anywhere; "M1st",
        // "P1pi": a word with a digit at the start and end); the next rotation
        // is taken.
        {{15583}, "rxzk"},
        {{21606}, "ZTAa"},
        {{149874}, "DTLl"},
        {{9223372036854775807ULL}, "AqkYhRmbHpEX"},
        // Beyond 2^63 - 1 the Python package refuses to encode; the text is its
        // algorithm run on the number all the same.
        {{u64_max}, "eIkvoXH40Lmd"},
        {{1, 2, 3}, "86Rf07"},
        {{0, 0}, "SvIz"},
        {{0, 0, 0, 0, 0}, "4JOuloIsr6"},
        {{u64_max, 0, 4294967296ULL}, "zgmHbE2KGIVkcPw88cXSf"},
        {iota_list(20), "XZbHbmz6QMLRNbCJHejKvRpm2li8p0TCEJZs8FDg"},
        // Lists whose first candidate is blocked.
        {{26, 157}, "9TFuJ"},
        {{124, 145, 167}, "daa46Iwem"},
        {{13, 47, 159, 239}, "zLcNwZYmI5"},
    };
    for (const SqidsRow& row : rows) {
        const auto id = orvane::sqids_encode(row.numbers);
        CHECK(id.has_value());
        if (id) CHECK_EQ(*id, std::string(row.id));
        CHECK(!orvane::sqids_is_blocked(row.id));
    }
}

TEST_CASE("sqids_encode of one number and of the empty list") {
    const std::uint64_t one[] = {4294967295ULL};
    const auto single = orvane::sqids_encode(4294967295ULL);
    const auto list = orvane::sqids_encode(one);
    CHECK((single.has_value() && list.has_value() && *single == *list));
    const auto empty = orvane::sqids_encode(std::span<const std::uint64_t>());
    CHECK((empty.has_value() && empty->empty()));
}

TEST_CASE("sqids_is_blocked applies the blocklist rules") {
    struct Row {
        std::string_view id;
        bool blocked;
    };
    const Row rows[] = {
        {"", false},
        {"as", false},
        // Three-character words match three-character ids exactly, in any case.
        {"ass", true},
        {"ASS", true},
        {"aSs", true},
        {"g00", true},
        {"G0O", true},
        {"asx", false},
        {"xass", false},
        {"assx", false},
        // Longer words with a digit match at either end only.
        {"M1st", true},
        {"m1stXyz", true},
        {"xyzM1ST", true},
        {"xm1stx", false},
        // Longer words without digits match anywhere.
        {"CocK", true},
        {"xxcOCkxx", true},
        {"cockx", true},
        {"Uk1", false},
        {"fwjBhE", false},
    };
    for (const Row& row : rows) CHECK_EQ(orvane::sqids_is_blocked(row.id), row.blocked);
}

TEST_CASE("sqids error text") {
    CHECK_EQ(orvane::sqids_error_text(orvane::SqidsError::max_attempts),
             std::string_view("Reached max attempts to re-generate the ID"));
}

// ---------------------------------------------------------------------------
// SipHash-1-3

/// The bytes (37 i + 11) mod 256 for i below n.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return out;
}

constexpr std::uint64_t seed1_k0 = 0xaed66ce184be2329ULL;
constexpr std::uint64_t seed1_k1 = 0xebe9bbf1f1499052ULL;

TEST_CASE("siphash13 matches CPython's bytes hash") {
    struct Row {
        std::uint64_t k0, k1;
        std::size_t length;
        std::uint64_t hash;
    };
    const Row rows[] = {
        // CPython hashes b"" to 0 without running SipHash; this value comes
        // from a plain transcription of the algorithm that agrees with CPython
        // on every other row.
        {0, 0, 0, 0xd1fba762150c532cULL},
        {0, 0, 1, 0x26144e6cff3ac45cULL},
        {0, 0, 2, 0x52bd41de9d38aaf7ULL},
        {0, 0, 3, 0xa4fa623f1c3d8f91ULL},
        {0, 0, 4, 0x33bce358c2baa9b2ULL},
        {0, 0, 5, 0x3e7c050f956de4d6ULL},
        {0, 0, 6, 0x10b0654a400278b1ULL},
        {0, 0, 7, 0xdf736fc88c20792aULL},
        {0, 0, 8, 0x13c8df4ec019b503ULL},
        {0, 0, 9, 0xdfb5eb7cc3223b49ULL},
        {0, 0, 10, 0x20aded9861e58ff1ULL},
        {0, 0, 11, 0x60c42a6c0dfe371aULL},
        {0, 0, 12, 0xe15d7193b9e32b33ULL},
        {0, 0, 13, 0x4df179531373eff2ULL},
        {0, 0, 14, 0x10a40dec9c0adf99ULL},
        {0, 0, 15, 0xbeba3cf576457485ULL},
        {0, 0, 16, 0x610125500b21b982ULL},
        {0, 0, 17, 0xfa02bdcf2ab24ba9ULL},
        {0, 0, 18, 0xc6050cabd13e9a25ULL},
        {0, 0, 19, 0x221cb23c4bc12104ULL},
        {0, 0, 20, 0x4bfd364cd0ffa5abULL},
        {0, 0, 1000, 0xf98e82732c5188a3ULL},
        {seed1_k0, seed1_k1, 1, 0x4cf48158cae696c6ULL},
        {seed1_k0, seed1_k1, 2, 0x2a9a7193c085fbccULL},
        {seed1_k0, seed1_k1, 7, 0x3804be94aee6e0a2ULL},
        {seed1_k0, seed1_k1, 8, 0x0513f84020d62375ULL},
        {seed1_k0, seed1_k1, 9, 0xb027ecc36c1401dfULL},
        {seed1_k0, seed1_k1, 1000, 0xb5ceb0a52764be8eULL},
    };
    for (const Row& row : rows) CHECK_EQ(orvane::siphash13(row.k0, row.k1, pattern(row.length)), row.hash);
}

TEST_CASE("siphash13 of a name with the 0xFF terminator") {
    // The hash of a variable named x: its bytes and one byte 0xFF.
    constexpr std::string_view x_ff("x\xff", 2);
    CHECK_EQ(static_cast<std::int64_t>(orvane::siphash13(0, 0, x_ff)), std::int64_t{8312289520117458465});
    CHECK_EQ(orvane::siphash13(seed1_k0, seed1_k1, x_ff), 0x410f721fe7c0283bULL);
}

TEST_CASE("SipHasher13 gives the same hash for any split of the input") {
    const std::vector<std::uint8_t> data = pattern(1000);
    const std::uint64_t whole = 0xf98e82732c5188a3ULL;
    const std::span<const std::uint8_t> all(data);

    // Pieces of every size from 0 to 17 in turn, so each tail length meets
    // each piece length.
    for (std::size_t first = 0; first < 18; ++first) {
        orvane::SipHasher13 hasher;
        std::size_t at = 0;
        for (std::size_t piece = first; at < all.size(); piece = (piece + 1) % 18) {
            const std::size_t n = std::min(piece, all.size() - at);
            hasher.write(all.subspan(at, n));
            at += n;
        }
        CHECK_EQ(hasher.finish(), whole);
    }

    // finish() leaves the hasher usable; the byte and text overloads feed the
    // same bytes.
    orvane::SipHasher13 hasher;
    hasher.write(all.first(500));
    CHECK_EQ(hasher.finish(), orvane::siphash13(0, 0, all.first(500)));
    hasher.write(std::as_bytes(all.subspan(500, 3)));
    hasher.write(std::string_view(reinterpret_cast<const char*>(data.data()) + 503, 497));
    CHECK_EQ(hasher.finish(), whole);
}

TEST_CASE("SipHasher13 write_u64_le feeds eight little-endian bytes") {
    // A length prefix followed by the message, the shape the model hash uses.
    const std::vector<std::uint8_t> message = pattern(13);
    std::vector<std::uint8_t> joined = {13, 0, 0, 0, 0, 0, 0, 0};
    joined.insert(joined.end(), message.begin(), message.end());

    orvane::SipHasher13 hasher;
    hasher.write_u64_le(message.size());
    hasher.write(message);
    CHECK_EQ(hasher.finish(), orvane::siphash13(0, 0, joined));

    orvane::SipHasher13 misaligned;
    misaligned.write(std::span<const std::uint8_t>(joined).first(3));
    misaligned.write_u64_le(0x0807060504030201ULL);
    const std::vector<std::uint8_t> expected = {13, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    CHECK_EQ(misaligned.finish(), orvane::siphash13(0, 0, expected));
}

}  // namespace

TEST_CASE("a pair lock releases the first lock before it fails on the second") {
    using Handle = orvane::SharedLocked<int>;
    const Handle a = Handle::make(1);
    const Handle b = Handle::make(2);
    CHECK_EQ(orvane::read_both(a, b, [](int x, int y) { return x + y; }), 3);
    {
        const auto held = b.write();
        CHECK_PANICS(orvane::read_both(a, b, [](int, int) { return 0; }));
        CHECK_FALSE(a.locked());
        CHECK_FALSE(a.poisoned());
    }
    CHECK_FALSE(b.poisoned());
    CHECK_EQ(std::string(a.lock_failure() == nullptr ? "free" : a.lock_failure()), "free");
    const auto held = a.write();
    CHECK_EQ(std::string(a.lock_failure()), orvane::kLockWouldBlock);
}

TEST_CASE("util: large buffers hold what they are asked for and refuse sizes that overflow") {
    for (const std::size_t count : {std::size_t{0}, std::size_t{3}, (std::size_t{2} << 20) / 8 + 1}) {
        auto buffer = orvane::allocate_large_array<double>(count);
        REQUIRE(buffer != nullptr);
        for (std::size_t i = 0; i < count; ++i) buffer[i] = static_cast<double>(i);
        if (count != 0) CHECK_EQ(buffer[count - 1], static_cast<double>(count - 1));
    }
    CHECK_THROWS_AS((void)orvane::allocate_large_array<double>(SIZE_MAX / 4), std::bad_alloc);
}
