// The per-thread active environment that `with Environment():` sets.
#pragma once

#include <optional>

#include "core/environment/environment.hpp"

namespace orvane {

/// Stores a copy of `env`; false (and nothing changed) when one is active already.
[[nodiscard]] bool enter_environment(const EnvHandle& env);
/// Empties the slot, whatever it holds.
void exit_environment();
/// A copy of the active handle, if any.
std::optional<EnvHandle> active_environment();

}  // namespace orvane
