#include "transformations/pass_error.hpp"

#include "core/text/debug_string.hpp"

namespace orvane {

void append_debug(std::string& out, const TransformationPassError& e) {
    out += "TransformationPassError(";
    text::append_debug_string(out, e.name);
    out += ", ";
    text::append_debug_string(out, e.message);
    out += ')';
}

std::string debug_text(const TransformationPassError& e) {
    std::string out;
    append_debug(out, e);
    return out;
}

}  // namespace orvane
