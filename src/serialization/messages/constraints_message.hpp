// What the reader of SerConstraints (constraints_fields.hpp) keeps beside
// the left-hand sides, which it rebuilds apart as they come
// (convert/constraints.hpp), and how far it holds each list.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/constraint/comparator.hpp"
#include "serialization/bytes.hpp"
#include "serialization/messages/constraints_fields.hpp"
#include "serialization/read/held_lists.hpp"

namespace orvane::ser {

/// How far the rest of a collection uses list `list` (read/held_lists.hpp):
/// a constraint takes an element of each list, so as far as the shortest of
/// the other three goes. O(1).
[[nodiscard]] std::uint64_t constraints_bound(ConstraintsField list, const ListCounts& counts) noexcept;

/// The comparator of a stored code; a code above 2 panics with
/// "undefined comparator '{code}'". O(1).
[[nodiscard]] Comparator comparator_from_code(std::uint32_t code);

/// The lists of a collection other than its left-hand sides, as read (its
/// reader rebuilds those apart as they come: convert/constraints.hpp).
struct ConstraintLists {
    std::vector<double> rhsides;             ///< right-hand side per constraint
    std::vector<std::uint32_t> comparators;  ///< comparator_code per constraint
    std::vector<std::string> names;          ///< name per constraint, or unnamed_constraint_name
};

}  // namespace orvane::ser
