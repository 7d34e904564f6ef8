/*
 * Maps stored comparator codes to comparators and works out how far one list of a constraint
 * collection is used by the other three.
 */
#include "serialization/messages/constraints_message.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/panic.hpp"

namespace orvane::ser {

Comparator comparator_from_code(std::uint32_t code) {
    switch (code) {
        case 0: return Comparator::Le;
        case 1: return Comparator::Eq;
        case 2: return Comparator::Ge;
        default: panic("undefined comparator '" + std::to_string(code) + "'");
    }
}

// The asked list is left out of its own minimum: with 5 right-hand sides, 3 comparators and 4
// names counted, at most 3 left-hand sides are of use, however many came.
std::uint64_t constraints_bound(ConstraintsField list, const ListCounts& counts) noexcept {
    using F = ConstraintsField;
    switch (list) {
        case F::lhsides: return counts.least({F::rhsides, F::comparators, F::names});
        case F::rhsides: return counts.least({F::lhsides, F::comparators, F::names});
        case F::comparators: return counts.least({F::lhsides, F::rhsides, F::names});
        case F::names: return counts.least({F::lhsides, F::rhsides, F::comparators});
    }
    return 0;
}

}  // namespace orvane::ser
