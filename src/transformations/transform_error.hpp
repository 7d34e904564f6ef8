// Expected failures of the transformation framework.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/variable/vtype.hpp"

namespace orvane {

enum class TransformErrc : std::uint8_t {
    vtype_not_supported,     ///< a binary/spin exchange asked for another target type
    model_reference_leaked,  ///< a pass kept a reference to the model it answered with
    compilation,             ///< a run of passes failed its dependency check or a pass failed
    count_,
};

using TransformError = Error<TransformErrc>;

namespace transform_error {

/// "Vtype '{display name}' not supported."
TransformError vtype_not_supported(Vtype target);
/// "Model reference leaked out of transformation scope."
TransformError model_reference_leaked();
/// "Compilation Error: {text}".
TransformError compilation(std::string_view text);

}  // namespace transform_error
}  // namespace orvane
