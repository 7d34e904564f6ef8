// Byte strings of the serialization layer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvane::ser {

/// An owned byte string: an encoded message, a blob, a payload.
using Bytes = std::vector<std::uint8_t>;
/// A borrowed byte string; valid only while its owner is.
using ByteView = std::span<const std::uint8_t>;

}  // namespace orvane::ser
