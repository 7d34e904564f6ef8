/*
 * Builds the errors of the transformation framework: each function assembles its message and pairs
 * it with the matching code. The texts are copied into an owned string, so views passed as
 * arguments need to live only for the call.
 */
#include "transformations/transform_error.hpp"

#include <string>

#include "core/util/bounded_text.hpp"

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

// The prefix is put in front of `text` itself, taken by value. When a failed run's message becomes
// the text of the run around it, the prefix is applied again at that level, so the text would grow
// with nesting if prepend_bounded did not limit it.
TransformError compilation(std::string text) {
    prepend_bounded(text, "Compilation Error: ");
    return error(TransformErrc::compilation, std::move(text));
}

TransformError nesting_too_deep() {
    return error(TransformErrc::nesting_too_deep,
                 "maximum recursion depth exceeded while walking a solution back through nested passes");
}

TransformError pipeline_contains_itself(std::string_view name) {
    std::string text = "pipeline '";
    text += name;
    text += "' cannot contain itself";
    return error(TransformErrc::pipeline_contains_itself, std::move(text));
}

TransformError not_implemented(std::string_view member, std::string_view what) {
    std::string text = "'";
    text += member;
    text += "' ";
    text += what;
    text += " is not implemented.";
    return error(TransformErrc::not_implemented, std::move(text));
}

TransformError pass_not_overridden(std::string_view class_name, std::string_view base, std::string_view attribute) {
    std::string text(class_name);
    text += " is not a valid ";
    text += base;
    text += ": must override '";
    text += attribute;
    text += "'";
    return error(TransformErrc::pass_not_overridden, std::move(text));
}

}  // namespace orvane::transform_error
