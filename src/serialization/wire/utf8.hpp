// UTF-8 validation of text fields.
#pragma once

#include <cstdint>

#include "serialization/bytes.hpp"

namespace orvane::ser::wire {

/// Whether `bytes` is well-formed UTF-8: no stray continuation byte, no
/// overlong form, no surrogate (U+D800..U+DFFF), nothing above U+10FFFF and no
/// sequence cut off by the end. O(n) in the bytes; ASCII runs go eight at a time.
[[nodiscard]] bool is_valid_utf8(ByteView bytes) noexcept;

/// is_valid_utf8 of a text whose bytes arrive in pieces.
class Utf8Stream {
public:
    /// Takes the next bytes of the text. O(n).
    void feed(ByteView bytes) noexcept;
    /// Whether the bytes so far are a whole well-formed text.
    [[nodiscard]] bool valid() const noexcept { return !bad_ && need_ == 0; }

private:
    unsigned need_ = 0;       ///< continuation bytes still to come
    std::uint8_t lo_ = 0x80;  ///< the range of the next one
    std::uint8_t hi_ = 0xBF;
    bool bad_ = false;
};

}  // namespace orvane::ser::wire
