#include "core/environment/active.hpp"

namespace orvane {
namespace {

thread_local std::optional<EnvHandle> active_slot;

}  // namespace

bool enter_environment(const EnvHandle& env) {
    if (active_slot) return false;
    active_slot = env;
    return true;
}

void exit_environment() {
    // Release outside the slot: dropping the last handle may run arbitrary destructors.
    std::optional<EnvHandle> released = std::move(active_slot);
    active_slot.reset();
}

std::optional<EnvHandle> active_environment() { return active_slot; }

}  // namespace orvane
