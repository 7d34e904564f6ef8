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
    nesting_too_deep,        ///< a walk back through nested passes found too little stack left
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
/// "maximum recursion depth exceeded while walking a solution back through nested passes".
TransformError nesting_too_deep();

}  // namespace transform_error
}  // namespace orvane
