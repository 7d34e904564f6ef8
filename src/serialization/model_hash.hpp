// The model hash: SipHash-1-3 under the all-zero key over the 8-byte
// little-endian length of the hash message followed by its bytes. The
// value depends on content only (never on an environment id or a map's
// storage order), so it is the same in every process.
//
// The hash message has the five fields of SerModel; only the nested
// encodings differ from a Model blob's:
//   1 objective    the objective's SerExpression, its higher-order terms
//                  ordered by their index lists (TermOrder::canonical)
//   2 constraints  SerConstraints whose left-hand sides are written so
//                  (names: the constraint's own, or unnamed_constraint_name)
//   3 environment  hash_env_bytes(environment): SerEnvironment fields 2 to 18
//   4 name         the model's name
//   5 sense        "Minimize" or "Maximize"
// Nothing is cached: every call encodes the model anew, so the value follows
// every change of the model and of its environment.
#pragma once

#include <cstdint>
#include <expected>

#include "core/constraint/constraints.hpp"
#include "core/environment/environment.hpp"
#include "core/model/model.hpp"
#include "core/util/siphash.hpp"
#include "serialization/bytes.hpp"
#include "serialization/ser_error.hpp"

namespace orvane::ser {

/// The environment inside the hash: environment_to_ser without the slot
/// count and the free slots (fields 19, 20), so removed variables add
/// nothing; field 2 is still the live count. The caller holds the lock. O(slots).
[[nodiscard]] Bytes hash_env_bytes(const Environment& env);
/// The same under the environment's lock, taken without waiting (busy or
/// poisoned is a fatal error) and released before encoding.
[[nodiscard]] Bytes hash_env_bytes(const EnvHandle& env);

/// The hash of `model` (lock held by the caller): its message is sized
/// first and streamed into the hash, never held whole; past
/// max_payload_size the hash is refused with payload_too_large. O(size of
/// the message) in time, O(size of the model) in memory.
[[nodiscard]] std::expected<std::uint64_t, SerError> model_hash(const Model& model);
/// The hash of the model behind `model`, under its lock (taken without
/// waiting; busy or poisoned is a fatal error). O(size of the message).
[[nodiscard]] std::expected<std::uint64_t, SerError> hash_model_handle(const ModelHandle& model);

/// The value `__hash__` returns for a hash (see siphash.hpp).
using orvane::python_hash_value;

}  // namespace orvane::ser
