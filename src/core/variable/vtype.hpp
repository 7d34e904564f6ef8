// The type of a decision variable.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

enum class Vtype : std::uint8_t {
    Binary = 0,   ///< takes 0 or 1
    Spin = 1,     ///< takes -1 or +1
    Integer = 2,  ///< integer within its bounds
    Real = 3,     ///< real number within its bounds
    Ghost = 4,    ///< the slot of a removed variable
};

inline constexpr int kVtypeCount = 5;

/// "Binary", "Spin", "Integer", "Real" or "__Ghost"; both display and debug text.
constexpr std::string_view vtype_name(Vtype t) noexcept {
    switch (t) {
        case Vtype::Binary: return "Binary";
        case Vtype::Spin: return "Spin";
        case Vtype::Integer: return "Integer";
        case Vtype::Real: return "Real";
        case Vtype::Ghost: return "__Ghost";
    }
    return "__Ghost";
}

}  // namespace orvane
