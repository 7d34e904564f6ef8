// Byte strings written as text, for the codec tests' fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

#include "serialization/bytes.hpp"

namespace byte_text {

/// "08 AC 02" as bytes: pairs of hex digits, spaces between them skipped.
inline orvane::ser::Bytes hex(std::string_view text) {
    orvane::ser::Bytes out;
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') continue;
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
        ++i;
    }
    return out;
}

/// The parts one after the other.
inline orvane::ser::Bytes cat(std::initializer_list<orvane::ser::Bytes> parts) {
    orvane::ser::Bytes out;
    for (const orvane::ser::Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

/// The bytes as "08 ac 02".
inline std::string to_hex(const orvane::ser::Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

/// `seed` after one to three random edits: a bit flipped, a cut, a slice of
/// `donor` spliced in, a byte overwritten.
inline orvane::ser::Bytes mutated(const orvane::ser::Bytes& seed, std::mt19937_64& rng,
                                  const orvane::ser::Bytes& donor) {
    auto below = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
    orvane::ser::Bytes b = seed;
    const int edits = 1 + static_cast<int>(below(3));
    for (int e = 0; e < edits; ++e) {
        switch (below(4)) {
            case 0:  // flip a bit
                if (!b.empty()) b[below(b.size())] ^= static_cast<std::uint8_t>(1u << below(8));
                break;
            case 1:  // cut
                b.resize(below(b.size() + 1));
                break;
            case 2: {  // splice a slice of the donor in somewhere
                const std::size_t from = below(donor.size());
                const std::size_t len = below(donor.size() - from + 1);
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)),
                         donor.begin() + static_cast<std::ptrdiff_t>(from),
                         donor.begin() + static_cast<std::ptrdiff_t>(from + len));
                break;
            }
            default:  // overwrite a byte
                if (!b.empty()) b[below(b.size())] = static_cast<std::uint8_t>(rng());
                break;
        }
    }
    return b;
}

/// `seed` after one to three random edits, its own slices spliced in.
inline orvane::ser::Bytes mutated(const orvane::ser::Bytes& seed, std::mt19937_64& rng) {
    return mutated(seed, rng, seed);
}

}  // namespace byte_text
