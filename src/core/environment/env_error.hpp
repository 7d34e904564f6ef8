// Expected failures of environments and variables.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"
#include "core/variable/vtype.hpp"

namespace orvane {

enum class EnvErrc : std::uint8_t {
    variable_exists,               ///< a live variable of the environment has the name
    bounds_not_allowed,            ///< binary and spin variables take no bounds
    invalid_variable_name,         ///< the name rule refuses the name
    variable_not_existing,         ///< a removed variable, or a name the environment does not hold
    no_active_environment,         ///< no `env` given and none active on this thread
    multiple_active_environments,  ///< entering an environment while another is active
    unbounded_not_instantiable,    ///< `Unbounded()`: the class itself is the marker
    interrupted,                   ///< building a model from a matrix or comparing environments stopped for a signal (util/interrupt.hpp)
    count_,
};

using EnvError = Error<EnvErrc>;

namespace env_error {

/// "variable creation failed: variable '{name}' already exists"
EnvError variable_exists(std::string_view name);
/// "variable creation failed: bounds cannot be set for variable of type {Vtype}."
EnvError bounds_not_allowed(Vtype vtype);
/// "variable creation failed: " + the name rule's reason
EnvError invalid_variable_name(std::string_view reason);
/// "variable does not exists in environment"
EnvError variable_not_existing();
/// "no active environment found."
EnvError no_active_environment();
/// "multiple active environments are not allowed"
EnvError multiple_active_environments();
/// "Unbounded cannot be instantiated directly. Use the `Unbounded` type."
EnvError unbounded_not_instantiable();

}  // namespace env_error
}  // namespace orvane
