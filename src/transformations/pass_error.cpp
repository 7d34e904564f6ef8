#include "transformations/pass_error.hpp"

#include <string_view>

#include "core/text/debug_string.hpp"

namespace orvane {

namespace {

constexpr std::string_view kOpening = "TransformationPassError(";

/// The message in quotes: escaped up to the debug form of an inner pass
/// error it holds, which is copied as it is (it is quoted already).
void append_message(std::string& out, std::string_view message) {
    const std::size_t inner = message.find(kOpening);
    if (inner == std::string_view::npos) {
        text::append_debug_string(out, message);
        return;
    }
    text::append_debug_string(out, message.substr(0, inner));
    out.pop_back();  // the closing quote comes after the inner form
    out += message.substr(inner);
    out += '"';
}

}  // namespace

void append_debug(std::string& out, const TransformationPassError& e) {
    out += kOpening;
    text::append_debug_string(out, e.name);
    out += ", ";
    append_message(out, e.message);
    out += ')';
}

std::string debug_text(const TransformationPassError& e) {
    std::string out;
    append_debug(out, e);
    return out;
}

}  // namespace orvane
