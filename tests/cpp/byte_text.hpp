// Byte strings written as text, for the codec tests' fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

}  // namespace byte_text
