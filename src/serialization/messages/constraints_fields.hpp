// SerConstraints: the payload of a Constraints blob, and the form in which a
// model stores its constraint collection (written by ConstraintsMessageWriter,
// read by read_constraints).
//
// Four parallel lists, one element per constraint in the collection's order:
// the left-hand side as an encoded SerExpression, the right-hand side, the
// comparator code and the name ("<NN>" for a constraint without one). A
// reader takes as many constraints as the shortest list holds. See
// proto/messages.proto.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/constraint/comparator.hpp"
#include "serialization/wire/field.hpp"

namespace orvane::ser {

enum class ConstraintsField : std::uint32_t { lhsides = 1, rhsides = 2, comparators = 3, names = 4 };
inline constexpr wire::MessageSpec<ConstraintsField, 4> constraints_spec{"SerConstraints", {{
    {ConstraintsField::lhsides, "lhsides", wire::FieldKind::records},
    {ConstraintsField::rhsides, "rhsides", wire::FieldKind::packed},
    {ConstraintsField::comparators, "comparators", wire::FieldKind::packed},
    {ConstraintsField::names, "names", wire::FieldKind::records},
}}};
constexpr const auto& message_spec(ConstraintsField) noexcept { return constraints_spec; }
static_assert(constraints_spec.well_formed());

/// The name stored for a constraint without a name. Constraint names begin
/// with a letter, so it never clashes with one.
inline constexpr std::string_view unnamed_constraint_name = "<NN>";

/// The stored code of a comparator: Le 0, Eq 1, Ge 2 (not the enum's order).
constexpr std::uint32_t comparator_code(Comparator c) noexcept {
    switch (c) {
        case Comparator::Le: return 0;
        case Comparator::Eq: return 1;
        case Comparator::Ge: return 2;
    }
    return 1;
}

}  // namespace orvane::ser
