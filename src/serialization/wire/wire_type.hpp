// The six wire types of the proto3 binary format and their display names.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane::ser::wire {

/// The low three bits of a key. 6 and 7 are no wire type: a key carrying
/// them fails to decode.
enum class WireType : std::uint8_t {
    varint = 0,            ///< a base-128 varint
    sixty_four_bit = 1,    ///< 8 bytes, little-endian
    length_delimited = 2,  ///< a varint length, then that many bytes
    start_group = 3,       ///< opens a group (only ever skipped)
    end_group = 4,         ///< closes a group
    thirty_two_bit = 5,    ///< 4 bytes, little-endian
};

/// The name that decode error texts print for `type` ("Varint", "SixtyFourBit", ...).
constexpr std::string_view wire_type_name(WireType type) noexcept {
    switch (type) {
        case WireType::varint: return "Varint";
        case WireType::sixty_four_bit: return "SixtyFourBit";
        case WireType::length_delimited: return "LengthDelimited";
        case WireType::start_group: return "StartGroup";
        case WireType::end_group: return "EndGroup";
        case WireType::thirty_two_bit: return "ThirtyTwoBit";
    }
    return "?";
}

}  // namespace orvane::ser::wire
