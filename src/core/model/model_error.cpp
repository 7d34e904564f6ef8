/*
 * Builds the error values for refused constraint operations: each function composes its text and
 * passes it with the matching code to error(). The result is returned as a value, not thrown.
 */
#include "core/model/model_error.hpp"

#include <string>

namespace orvane::model_error {

ModelError illegal_constraint_name(std::string_view reason) {
    std::string text = "Illegal constraint name: ";
    // Copied into an own string, so the error does not depend on the caller's buffer.
    text += reason;
    return error(ModelErrc::illegal_constraint_name, std::move(text));
}

ModelError duplicate_constraint_name(std::string_view key) {
    std::string text = "duplicate constraint name used: ";
    text += key;
    return error(ModelErrc::duplicate_constraint_name, std::move(text));
}

ModelError constraint_index_out_of_bounds(std::uint64_t index, std::uint64_t len) {
    return error(ModelErrc::constraint_index_out_of_bounds,
                 "index '" + std::to_string(index) + "' out of bounds for constraints of len " + std::to_string(len));
}

ModelError no_constraint_for_key(std::string_view key) {
    std::string text = "no constraint for key: ";
    text += key;
    return error(ModelErrc::no_constraint_for_key, std::move(text));
}

}  // namespace orvane::model_error
