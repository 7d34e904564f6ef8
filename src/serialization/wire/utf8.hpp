// UTF-8 validation of text fields.
#pragma once

#include "serialization/bytes.hpp"

namespace orvane::ser::wire {

/// Whether `bytes` is well-formed UTF-8: no stray continuation byte, no
/// overlong form, no surrogate (U+D800..U+DFFF), nothing above U+10FFFF and no
/// sequence cut off by the end. O(n) in the bytes; ASCII runs go eight at a time.
[[nodiscard]] bool is_valid_utf8(ByteView bytes) noexcept;

}  // namespace orvane::ser::wire
