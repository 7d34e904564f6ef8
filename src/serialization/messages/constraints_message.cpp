#include "serialization/messages/constraints_message.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/panic.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

Comparator comparator_from_code(std::uint32_t code) {
    switch (code) {
        case 0: return Comparator::Le;
        case 1: return Comparator::Eq;
        case 2: return Comparator::Ge;
        default: panic("undefined comparator '" + std::to_string(code) + "'");
    }
}

void SerConstraints::push(Bytes lhs, double rhs, Comparator comparator, std::optional<std::string_view> name) {
    lhsides.push_back(std::move(lhs));
    rhsides.push_back(rhs);
    comparators.push_back(comparator_code(comparator));
    names.emplace_back(name.value_or(unnamed_constraint_name));
}

Bytes SerConstraints::encode() const {
    using F = ConstraintsField;
    return wire::encode_message([&](auto& w) {
        w.repeated_bytes(F::lhsides, lhsides);
        w.packed_double(F::rhsides, rhsides);
        w.packed_uint32(F::comparators, comparators);
        w.repeated_string(F::names, names);
    });
}

}  // namespace orvane::ser
