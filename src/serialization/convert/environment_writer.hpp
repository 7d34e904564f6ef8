// The environment message written from an environment: every slot filed
// by its type. Blobs, models and the model hash write environments so.
#pragma once

#include "core/environment/environment.hpp"
#include "serialization/messages/environment_fields.hpp"

namespace orvane::ser {

/// The message of `env` (whose lock the caller holds): slots in id order,
/// each filed by its type; a `__Ghost` slot stores only its id. A slot id
/// beyond 32 bits is a fatal error. O(slots).
[[nodiscard]] SerEnvironment environment_to_ser(const Environment& env);

}  // namespace orvane::ser
