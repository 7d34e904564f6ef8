/*
 * Builds the error values for refused environment and variable operations, pairing each kind with
 * its message. The three failures of adding a variable go through `creation_failed`, which puts
 * the common prefix before their detail; the others hand a fixed text straight to `error`. Nothing
 * here keeps state or raises: the value is returned and the caller passes it on.
 */
#include "core/environment/env_error.hpp"

#include <string>

namespace orvane::env_error {
namespace {

constexpr std::string_view kCreationFailed = "variable creation failed: ";

EnvError creation_failed(EnvErrc kind, std::string_view detail) {
    // The prefix and detail are copied into an owned string, so the views passed in need to live
    // only for the call.
    std::string text(kCreationFailed);
    text += detail;
    return error(kind, std::move(text));
}

}  // namespace

EnvError variable_exists(std::string_view name) {
    std::string detail = "variable '";
    detail += name;
    detail += "' already exists";
    return creation_failed(EnvErrc::variable_exists, detail);
}

EnvError bounds_not_allowed(Vtype vtype) {
    std::string detail = "bounds cannot be set for variable of type ";
    detail += vtype_name(vtype);
    detail += '.';
    return creation_failed(EnvErrc::bounds_not_allowed, detail);
}

EnvError invalid_variable_name(std::string_view reason) {
    return creation_failed(EnvErrc::invalid_variable_name, reason);
}

EnvError variable_not_existing() {
    return error(EnvErrc::variable_not_existing, "variable does not exists in environment");
}

EnvError no_active_environment() { return error(EnvErrc::no_active_environment, "no active environment found."); }

EnvError multiple_active_environments() {
    return error(EnvErrc::multiple_active_environments, "multiple active environments are not allowed");
}

EnvError unbounded_not_instantiable() {
    return error(EnvErrc::unbounded_not_instantiable,
                 "Unbounded cannot be instantiated directly. Use the `Unbounded` type.");
}

}  // namespace orvane::env_error
