// Model and Constraints blobs read while they are decompressed.
//
// The payload of a sparse model lays each expression out densely, so it can
// be many times the size of the model, and of its compressed blob. These
// readers take the payload of a compressed blob a piece at a time, as the
// decompressor hands it out, and rebuild each left-hand side as soon as its
// bytes are whole: what they hold is the blob, the decompressor's room, the
// fields other than left-hand sides, the message of one expression and what
// was rebuilt, never the payload.
//
// The payload passes through the same StreamFilter as every compressed
// payload (see unwrap_compressed), which takes the left-hand sides out as
// they end and keeps the other fields, read at the end. At anything that
// filter stops at or that fails to read (a damaged byte, a contradiction,
// a second constraints message, a failure of any kind, fatal ones
// included), they stop, and the blob is read the whole way (unwrap_blob,
// then decode_model or decode_constraints), which gives every outcome as
// that path defines it. A blob that is not compressed is read that way
// from the start.
#pragma once

#include <expected>

#include "core/constraint/constraints.hpp"
#include "core/environment/environment.hpp"
#include "core/model/model.hpp"
#include "serialization/bytes.hpp"
#include "serialization/ser_error.hpp"

namespace orvane::ser {

/// Model.decode of a whole blob. Panics with "unkown version" for an
/// envelope of version 2 or more. O(n) in the payload, in memory O(blob +
/// model + one expression's message) when it is compressed.
[[nodiscard]] std::expected<Model, SerError> decode_model_blob(ByteView blob);

/// Constraints.decode of a whole blob into `env`, likewise.
[[nodiscard]] std::expected<Constraints, SerError> decode_constraints_blob(ByteView blob, const EnvHandle& env);

}  // namespace orvane::ser
