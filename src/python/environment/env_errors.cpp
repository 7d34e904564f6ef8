/*
 * Turns an environment error into a Python exception: raise finds the exception class for the
 * error's kind in env_rows and returns nullptr, which a caller can return directly.
 */
#include "python/environment/env_errors.hpp"

#include "python/module/exceptions.hpp"

namespace py {
namespace {

using orvane::EnvErrc;

constexpr ErrorRow<EnvErrc> env_rows[] = {
    {EnvErrc::variable_exists, Exc::VariableExistsError},
    {EnvErrc::bounds_not_allowed, Exc::VariableCreationError},
    {EnvErrc::invalid_variable_name, Exc::VariableNamesError},
    {EnvErrc::variable_not_existing, Exc::VariableNotExistingError},
    {EnvErrc::no_active_environment, Exc::NoActiveEnvironmentFoundError},
    {EnvErrc::multiple_active_environments, Exc::MultipleActiveEnvironmentsError},
    {EnvErrc::unbounded_not_instantiable, Exc::RuntimeError},
    {EnvErrc::interrupted, Exc::Interrupted},
};
// Rows must stay in the order of the enum; swapping two stops the build.
static_assert(rows_follow_kinds(env_rows), "one row per kind, in enum order");

}  // namespace

std::nullptr_t raise(const orvane::EnvError& e) { return raise_by(env_rows, e); }

}  // namespace py
