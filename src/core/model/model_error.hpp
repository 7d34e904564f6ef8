// Expected failures of constraints, constraint collections and models.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/error.hpp"

namespace orvane {

enum class ModelErrc : std::uint8_t {
    illegal_constraint_name,         ///< the constraint name rule refuses the name
    duplicate_constraint_name,       ///< the collection holds the key already
    constraint_index_out_of_bounds,  ///< a position at or past the collection's length
    no_constraint_for_key,           ///< a name the collection does not hold
    interrupted,                     ///< a long comparison stopped for a signal (util/interrupt.hpp)
    count_,
};

using ModelError = Error<ModelErrc>;

template <class T>
using ModelResult = std::expected<T, ModelError>;

namespace model_error {

/// "Illegal constraint name: " + the rule's reason
ModelError illegal_constraint_name(std::string_view reason);
/// "duplicate constraint name used: {key}"
ModelError duplicate_constraint_name(std::string_view key);
/// "index '{index}' out of bounds for constraints of len {len}"
ModelError constraint_index_out_of_bounds(std::uint64_t index, std::uint64_t len);
/// "no constraint for key: {key}"
ModelError no_constraint_for_key(std::string_view key);

}  // namespace model_error
}  // namespace orvane
