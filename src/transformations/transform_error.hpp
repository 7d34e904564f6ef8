// Expected failures of the transformation framework.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/variable/vtype.hpp"

namespace orvane {

enum class TransformErrc : std::uint8_t {
    vtype_not_supported,     ///< a binary/spin exchange asked for another target type
    model_reference_leaked,  ///< a pass kept a reference to the model it answered with
    compilation,             ///< a run of passes failed its dependency check or a pass failed
    nesting_too_deep,        ///< a walk back through nested passes found too little stack left
    pipeline_contains_itself,  ///< a pass added to a pipeline holds that pipeline
    not_implemented,           ///< a member of a pass base class that a subclass must provide was called
    pass_not_overridden,       ///< a Python pass class keeps an attribute of its base that it must override
    count_,
};

using TransformError = Error<TransformErrc>;

namespace transform_error {

/// "Vtype '{display name}' not supported."
TransformError vtype_not_supported(Vtype target);
/// "Model reference leaked out of transformation scope."
TransformError model_reference_leaked();
/// "Compilation Error: {text}", bounded as nested error texts are
/// (core/util/bounded_text.hpp): `text` may hold the cut text of a nested run.
TransformError compilation(std::string text);
/// "maximum recursion depth exceeded while walking a solution back through nested passes".
TransformError nesting_too_deep();
/// "pipeline '{name}' cannot contain itself".
TransformError pipeline_contains_itself(std::string_view name);
/// "'{member}' {what} is not implemented." ("'run' method is not implemented.").
TransformError not_implemented(std::string_view member, std::string_view what);
/// "{class name} is not a valid {base}: must override '{attribute}'".
TransformError pass_not_overridden(std::string_view class_name, std::string_view base, std::string_view attribute);

}  // namespace transform_error
}  // namespace orvane
