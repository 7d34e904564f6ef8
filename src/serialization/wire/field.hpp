// Field numbers and keys.
//
// Every message names its fields with an enum class over std::uint32_t whose
// values are the field numbers, and declares next to it (found by
// argument-dependent lookup) the names that decode errors print:
//
//     enum class VersionedField : std::uint32_t { version = 1, data = 2 };
//     constexpr std::string_view message_name(VersionedField) { return "SerVersioned"; }
//     constexpr std::string_view field_name(VersionedField f) {
//         switch (f) {   // no default: -Wswitch catches a field without a name
//             case VersionedField::version: return "version";
//             case VersionedField::data: return "data";
//         }
//         return "?";
//     }
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "serialization/wire/wire_type.hpp"

namespace orvane::ser::wire {

/// The field enum of one message (see the file comment).
template <class F>
concept FieldEnum = std::is_enum_v<F> && std::same_as<std::underlying_type_t<F>, std::uint32_t> &&
                    requires(F f) {
                        { message_name(f) } -> std::convertible_to<std::string_view>;
                        { field_name(f) } -> std::convertible_to<std::string_view>;
                    };

/// The largest field number the format allows (2^29 - 1).
inline constexpr std::uint32_t max_field_number = (std::uint32_t{1} << 29) - 1;

/// The key of a field: its number times 8 plus its wire type.
constexpr std::uint64_t make_key(std::uint32_t number, WireType type) noexcept {
    return (static_cast<std::uint64_t>(number) << 3) | static_cast<std::uint64_t>(type);
}

}  // namespace orvane::ser::wire
