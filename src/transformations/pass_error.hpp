// The error of a pass: which pass failed and why.
#pragma once

#include <string>

namespace orvane {

struct TransformationPassError {
    std::string name;     ///< the pass name
    std::string message;  ///< the message text
};

/// 'TransformationPassError("name", "message")': both texts quoted and
/// escaped as debug strings, except that a message holding the debug form
/// of an inner pass error (a pass whose backwards failed inside a walk that
/// its own backwards started) holds that form as it is: quoted once, an
/// error nested n levels deep is n times longer, not 2^n. O(text length).
void append_debug(std::string& out, const TransformationPassError& e);
/// The debug form as a new text.
[[nodiscard]] std::string debug_text(const TransformationPassError& e);

}  // namespace orvane
