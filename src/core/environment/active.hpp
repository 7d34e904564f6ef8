// The per-thread active environment that `with Environment():` sets.
#pragma once

#include <optional>

#include "core/environment/environment.hpp"

namespace orvane {

/// Stores a copy of `env`; refused (and nothing changed) when one is active already.
[[nodiscard]] std::expected<void, EnvError> enter_environment(const EnvHandle& env);
/// The given environment, else the active one; refused when neither exists.
[[nodiscard]] std::expected<EnvHandle, EnvError> given_or_active_environment(const EnvHandle* given);
/// Empties the slot, whatever it holds.
void exit_environment();
/// A copy of the active handle, if any.
std::optional<EnvHandle> active_environment();

}  // namespace orvane
