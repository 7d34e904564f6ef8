// What both solution readers share: the row-count cap and feasibility from
// the per-row flags.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/solution/solution.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/field.hpp"

namespace orvane::ser {

/// The type code of a removed variable, which makes no column; 0 to 3 are
/// the variable types.
inline constexpr std::uint8_t kRemovedTypeCode = 4;

/// A real blob carries at least one count byte per row, so a row count above
/// 8 x the size of its message is refused before anything is built from it:
///   "num_samples {n} exceeds what a message of {len} bytes can hold".
/// Every later step may then trust the row count as far as the stored
/// values reach. O(1).
[[nodiscard]] std::expected<void, SerError> check_num_samples(std::uint64_t num_samples, std::uint64_t message_size);

/// Per row r below the smaller row count: whether every flag of both rows
/// is true. O(flags).
[[nodiscard]] std::vector<bool> rows_feasible(const std::vector<FlagRow>& constraints,
                                              const std::vector<FlagRow>& variable_bounds);
/// Per row: whether every flag of the row is true. O(flags).
[[nodiscard]] std::vector<bool> rows_feasible(const std::vector<FlagRow>& flags);

/// a * b, or the largest value when the product does not fit. O(1).
[[nodiscard]] constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

/// The first of `lists` that holds more elements (`seen`) than `uses(list)`
/// says the rest of the message uses:
///   "solution message holds {n} elements of {field} but uses {m}".
/// A shorter list is taken as it is. O(lists).
template <class F, class Uses>
[[nodiscard]] std::optional<SerError> first_unused_list(const ListLimits& seen, std::initializer_list<F> lists,
                                                        Uses&& uses) {
    for (const F list : lists) {
        const std::uint64_t holds = seen[list];
        const std::uint64_t used = uses(list);
        if (holds > used) return ser_error::unused_solution_list(wire::field_name(list), holds, used);
    }
    return std::nullopt;
}

}  // namespace orvane::ser
