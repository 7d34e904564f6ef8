// Index of a variable slot in its environment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "core/panic.hpp"

namespace orvane {

enum class VarId : std::uint32_t {};

/// The text of a position or slot index that a VarId cannot hold.
inline constexpr const char* kVarIdOutOfRange = "value out of range for Index";

/// The one conversion from a slot index; above 2^32 - 1 is a fatal error.
inline VarId varid_from_index(std::size_t index) {
    if (index > UINT32_MAX) [[unlikely]] panic(kVarIdOutOfRange);
    return VarId(static_cast<std::uint32_t>(index));
}

constexpr std::uint32_t index_of(VarId id) noexcept { return std::to_underlying(id); }

}  // namespace orvane
