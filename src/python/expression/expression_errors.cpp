/*
 * Turns an expression error into a pending Python exception. A constant table pairs each error
 * kind with an exception class, and raise hands table and error to raise_by.
 */
#include "python/expression/expression_errors.hpp"

#include "python/module/exceptions.hpp"

namespace py {
namespace {

using orvane::ExprErrc;

constexpr ErrorRow<ExprErrc> expression_rows[] = {
    {ExprErrc::different_envs, Exc::VariablesFromDifferentEnvsError},
    {ExprErrc::substitution_different_envs, Exc::DifferentEnvsError},
    {ExprErrc::unsupported_operand, Exc::TypeError},
    {ExprErrc::variable_out_of_range, Exc::VariableOutOfRangeError},
    {ExprErrc::variable_not_existing, Exc::VariableNotExistingError},
    {ExprErrc::negative_exponent, Exc::ValueError},
    {ExprErrc::modulus_not_supported, Exc::RuntimeError},
    {ExprErrc::start_cannot_be_inferred, Exc::StartCannotBeInferredError},
    {ExprErrc::internal_panic, Exc::InternalPanicError},
    {ExprErrc::interrupted, Exc::Interrupted},
};
// A new kind fails to compile until its row stands at the matching place.
static_assert(rows_follow_kinds(expression_rows), "one row per kind, in enum order");

}  // namespace

// Returning nullptr_t lets callers with different pointer results write `return raise(...)`.
std::nullptr_t raise(const orvane::ExprError& e) { return raise_by(expression_rows, e); }

}  // namespace py
