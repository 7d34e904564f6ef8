#include "transformations/transform_error.hpp"

#include <string>

namespace orvane::transform_error {

TransformError vtype_not_supported(Vtype target) {
    std::string text = "Vtype '";
    text += vtype_name(target);
    text += "' not supported.";
    return error(TransformErrc::vtype_not_supported, std::move(text));
}

TransformError model_reference_leaked() {
    return error(TransformErrc::model_reference_leaked, "Model reference leaked out of transformation scope.");
}

TransformError compilation(std::string_view text) {
    std::string message = "Compilation Error: ";
    message += text;
    return error(TransformErrc::compilation, std::move(message));
}

TransformError nesting_too_deep() {
    return error(TransformErrc::nesting_too_deep,
                 "maximum recursion depth exceeded while walking a solution back through nested passes");
}

}  // namespace orvane::transform_error
