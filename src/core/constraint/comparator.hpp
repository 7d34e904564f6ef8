// The relation of a constraint.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

enum class Comparator : std::uint8_t {
    Eq = 0,  ///< lhs == rhs
    Le = 1,  ///< lhs <= rhs
    Ge = 2,  ///< lhs >= rhs
};

inline constexpr int kComparatorCount = 3;

/// "==", "<=" or ">=".
constexpr std::string_view comparator_symbol(Comparator c) noexcept {
    switch (c) {
        case Comparator::Eq: return "==";
        case Comparator::Le: return "<=";
        case Comparator::Ge: return ">=";
    }
    return "==";
}

/// "Eq", "Le" or "Ge".
constexpr std::string_view comparator_name(Comparator c) noexcept {
    switch (c) {
        case Comparator::Eq: return "Eq";
        case Comparator::Le: return "Le";
        case Comparator::Ge: return "Ge";
    }
    return "Eq";
}

}  // namespace orvane
