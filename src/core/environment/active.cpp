/*
 * Keeps at most one environment handle per thread. Entering fills an empty slot and exiting clears
 * it, while lookups hand out copies.
 */
#include "core/environment/active.hpp"

namespace orvane {
namespace {

thread_local std::optional<EnvHandle> active_slot;

}  // namespace

std::expected<void, EnvError> enter_environment(const EnvHandle& env) {
    if (active_slot) return std::unexpected(env_error::multiple_active_environments());
    active_slot = env;
    return {};
}

std::expected<EnvHandle, EnvError> given_or_active_environment(const EnvHandle* given) {
    if (given != nullptr) return *given;
    if (active_slot) return *active_slot;
    return std::unexpected(env_error::no_active_environment());
}

void exit_environment() {
    // Release outside the slot: dropping the last handle may run arbitrary destructors.
    std::optional<EnvHandle> released = std::move(active_slot);
    // Moving from an optional leaves it engaged, so without this reset the slot would still count
    // as active and the next enter_environment would be refused.
    active_slot.reset();
}

std::optional<EnvHandle> active_environment() { return active_slot; }

}  // namespace orvane
