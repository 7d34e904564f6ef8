// Constraint collections to and from SerConstraints, and the Constraints blob.
//
// Writing lists the constraints in the collection's order: each left-hand
// side as an encoded SerExpression, the right-hand side, the comparator code
// (Le 0, Eq 1, Ge 2) and the name, or "<NN>" for a constraint without one.
// The collection's keys are not written.
//
// Reading takes as many constraints as the shortest of the four lists holds
// and rebuilds each in order: its left-hand side bound to the environment
// the caller names (expression.hpp says what a damaged one gives), its
// comparator (a code above 2 is the fatal error "undefined comparator '{code}'"),
// its name ("<NN>" means none) through the constraint-name rule (a refused
// name is a decode error with the rule's text), and the left-hand side's
// constant moved to the right. The collection keys them as Constraints::from_vec
// does: by name, else "c" and the position, a key met twice taking the next
// free automatic key, so no two entries ever share a key.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/constraint/constraints.hpp"
#include "core/expression/expression_box.hpp"
#include "serialization/bytes.hpp"
#include "serialization/envelope.hpp"
#include "serialization/read/decode_tuning.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/messages/constraints_message.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/read/outcome.hpp"
#include "serialization/wire/reader.hpp"

namespace orvane::ser {

/// Reads a SerConstraints from `r` into a collection with every left-hand
/// side bound to `env`: the reader's failure, or the first failure met in
/// list order (a fatal error kept), or incomplete when `pass` held less than
/// the collection uses. Each left-hand side is rebuilt as its record ends
/// and kept as far as the other lists justify (and the margin pays for what
/// it holds, held_bytes); the others are read and counted, and rebuilt in a
/// second pass when used. No left-hand side after the first that fails is
/// read further.
[[nodiscard]] Outcome<Constraints> read_constraints(wire::Reader<ConstraintsField>& r, DecodePass& pass,
                                                    const EnvHandle& env);

/// Constraints.decode of a whole blob into `env`. O(payload).
[[nodiscard]] std::expected<Constraints, SerError> decode_constraints_blob(ByteView blob, const EnvHandle& env,
                                                                           const DecodeTuning& tuning = {});

/// The Constraints blob of `constraints`: its message in the compression
/// layer and an envelope of version 0, written once into `out`'s room without
/// the dense message held beside it (see write_blob). Fails with the
/// compressor's message or payload_too_large.
[[nodiscard]] std::expected<void, SerError> encode_constraints(const Constraints& constraints,
                                                               std::optional<bool> compress,
                                                               std::optional<std::int32_t> level, BlobOutput& out);
/// The same blob as bytes of its own.
[[nodiscard]] std::expected<Bytes, SerError> encode_constraints(const Constraints& constraints,
                                                                        std::optional<bool> compress,
                                                                        std::optional<std::int32_t> level);

}  // namespace orvane::ser
