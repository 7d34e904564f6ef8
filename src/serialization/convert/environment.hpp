// Environments from SerEnvironment, and the Environment blob.
//
// Writing files every slot by its type (environment_writer.hpp); reading
// rebuilds the slots under a fresh id. A decoded environment always keeps
// the environment invariants (slots = live variables + free slots, each free
// slot listed once, one lookup entry per live name, every live record
// carrying the new id):
//   - a list shorter than another list says, and a slot id at or past the
//     slot count, are fatal errors ("index out of bounds: ...", checked.hpp);
//   - a slot count that differs from the number of slots the lists describe,
//     a slot described twice and a name given to two live variables are
//     decode errors (texts below); a slot id that comes a second time is
//     refused as it arrives, before anything the whole message decides;
//   - the stored live count is not trusted: it only stands in for a missing
//     slot count, and the decoded count is that of the live slots.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/environment/environment.hpp"
#include "serialization/bytes.hpp"
#include "serialization/read/decode_tuning.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/messages/environment_message.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/read/outcome.hpp"

namespace orvane::ser {

/// A new environment (fresh id from Environment::next_id) rebuilt from `m`
/// (its names of type `Text`), or the text of a contradiction:
///   "environment slot count {n} differs from the number of slots described ({m})"
///   "environment message describes slot {id} twice"
///   "environment message gives the name '{name}' to two variables"
/// Panics as the file comment says. O(n) in the stored lists.
template <class Text>
[[nodiscard]] std::expected<Environment, SerError> environment_from_ser(const BasicSerEnvironment<Text>& m);
extern template std::expected<Environment, SerError> environment_from_ser(const SerEnvironment&);
extern template std::expected<Environment, SerError> environment_from_ser(const SerEnvironmentView&);

/// Reads a SerEnvironment from `r` and rebuilds it: the reader's failure,
/// a slot id given twice (as soon as it arrives: nothing after it is
/// held), what environment_from_ser makes of it (a fatal error kept), or
/// incomplete when `pass` held less than it uses.
[[nodiscard]] Outcome<Environment> read_environment(wire::Reader<EnvironmentField>& r, DecodePass& pass);

/// Environment.decode of a whole blob. O(payload).
[[nodiscard]] std::expected<Environment, SerError> decode_environment_blob(ByteView blob,
                                                                           const DecodeTuning& tuning = {});

/// The Environment blob of `env` (lock held by the caller): its message in
/// the compression layer and an envelope of version 0. Fails only with the
/// compressor's message. O(slots) plus compression.
[[nodiscard]] std::expected<Bytes, SerError> encode_environment(const Environment& env,
                                                                        std::optional<bool> compress,
                                                                        std::optional<std::int32_t> level);

}  // namespace orvane::ser
