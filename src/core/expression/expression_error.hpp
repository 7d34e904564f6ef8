// Expected failures of expressions and their algebra.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace orvane {

enum class ExprErrc : std::uint8_t {
    different_envs,               ///< operands of two environments
    substitution_different_envs,  ///< substitution across environments
    unsupported_operand,          ///< an operand that is no number, variable or expression
    variable_out_of_range,        ///< an index the expression does not reach
    variable_not_existing,        ///< an operand variable that was removed
    negative_exponent,            ///< `x ** n` with n < 0
    modulus_not_supported,        ///< `pow(x, n, mod)`
    start_cannot_be_inferred,     ///< quicksum without start, environment or variable items
    internal_panic,               ///< a fatal error found under a caller's lock, as a value
    interrupted,                  ///< a long product stopped for a signal (util/interrupt.hpp)
    count_,
};

using ExprError = Error<ExprErrc>;

template <class T>
using ExprResult = std::expected<T, ExprError>;

namespace expr_error {

/// "operation on two variables from different environments is not supported"
ExprError different_envs();
/// The same text, as substitution reports it.
ExprError substitution_different_envs();
/// "unsupported type for operation", or for one side ("unsupported type for lhs in operation").
ExprError unsupported_operand(std::string_view side = {});
/// "variable is out of range (is {index})"
ExprError variable_out_of_range(std::uint64_t index);
/// "variable does not exists in environment"
ExprError variable_not_existing();
/// "Expected a non-negative number, received: {n}"
ExprError negative_exponent(long long n);
/// "the parameter 'mod' is not supported."
ExprError modulus_not_supported();
/// "start cannot be inferred and no active environment found."
ExprError start_cannot_be_inferred();
/// A fatal error (its text) that a product met while its caller may hold
/// locks: raised as InternalPanicError once they are released, so nothing
/// is poisoned.
ExprError internal_panic(std::string text);

}  // namespace expr_error
}  // namespace orvane
