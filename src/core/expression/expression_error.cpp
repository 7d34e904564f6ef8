/*
 * Pairs each expression failure with its code and message text, so that callers return a finished
 * error value and the wording stays in one place.
 */
#include "core/expression/expression_error.hpp"

namespace orvane::expr_error {
namespace {

// Shared by two errors, which therefore differ by code alone.
constexpr const char* kDifferentEnvs = "operation on two variables from different environments is not supported";

}  // namespace

ExprError different_envs() { return error(ExprErrc::different_envs, kDifferentEnvs); }

ExprError substitution_different_envs() { return error(ExprErrc::substitution_different_envs, kDifferentEnvs); }

ExprError unsupported_operand(std::string_view side) {
    std::string text = "unsupported type for ";
    // The side brings its own trailing " in ", so leaving it out leaves no gap or double space in
    // the sentence.
    if (!side.empty()) {
        text += side;
        text += " in ";
    }
    text += "operation";
    return error(ExprErrc::unsupported_operand, std::move(text));
}

ExprError variable_out_of_range(std::uint64_t index) {
    return error(ExprErrc::variable_out_of_range, "variable is out of range (is " + std::to_string(index) + ")");
}

ExprError variable_not_existing() {
    return error(ExprErrc::variable_not_existing, "variable does not exists in environment");
}

// The signed parameter keeps the minus in the text: n = -2 ends in "received: -2".
ExprError negative_exponent(long long n) {
    return error(ExprErrc::negative_exponent, "Expected a non-negative number, received: " + std::to_string(n));
}

ExprError modulus_not_supported() {
    return error(ExprErrc::modulus_not_supported, "the parameter 'mod' is not supported.");
}

ExprError start_cannot_be_inferred() {
    return error(ExprErrc::start_cannot_be_inferred, "start cannot be inferred and no active environment found.");
}

// The caller's text becomes the message unchanged.
ExprError internal_panic(std::string text) { return error(ExprErrc::internal_panic, std::move(text)); }

}  // namespace orvane::expr_error
