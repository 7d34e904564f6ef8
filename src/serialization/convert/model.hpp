// Models to and from SerModel, and the Model blob.
//
// Writing nests the objective (SerExpression), the constraints
// (SerConstraints) and the environment (SerEnvironment, read under the
// environment's lock) as plain encoded messages, then the name and the
// sense text "Minimize" or "Maximize".
//
// Reading parses the sense first ("Minimize" or "Min", "Maximize" or "Max";
// anything else, the absent field included, fails with "Matching variant not
// found"), makes the model with the stored name (absent stays empty), then
// reads the environment into a new one with a fresh id, the objective and
// the constraints bound to it, each failure ending the decode with its text.
// A model holds its own environment, so last the objective and then each
// constraint may refer to no slot at or past that environment's slot count
// ("model message refers to variable slot {i} but its environment has {n}
// slots"); removed slots stay valid references.
// Nothing of a failed decode survives; the environment ids it drew stay used.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/model/model.hpp"
#include "serialization/bytes.hpp"
#include "serialization/envelope.hpp"
#include "serialization/read/decode_tuning.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/messages/model_message.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/read/outcome.hpp"
#include "serialization/wire/reader.hpp"

namespace orvane::ser {

/// Reads a SerModel from `r` into a new model with its own new environment:
/// the reader's failure (which comes before anything else), or the first
/// failure in this order: the sense, the environment, the objective, the
/// constraints, the slot references (a fatal error kept); or incomplete
/// when `pass` held less than the model uses. The nested messages are read
/// and rebuilt as their records end.
[[nodiscard]] Outcome<Model> read_model(wire::Reader<ModelField>& r, DecodePass& pass);

/// Model.decode of a whole blob. O(payload); a compressed one in memory
/// O(blob + model + the largest record held).
[[nodiscard]] std::expected<Model, SerError> decode_model_blob(ByteView blob, const DecodeTuning& tuning = {});

/// The Model blob of `model` (lock held by the caller): its message in the
/// compression layer and an envelope of version 0, written once into `out`'s
/// room without the dense message held beside it (see write_blob). Takes
/// the environment's lock for the environment part. Fails with the
/// compressor's message or payload_too_large.
[[nodiscard]] std::expected<void, SerError> encode_model(const Model& model, std::optional<bool> compress,
                                                         std::optional<std::int32_t> level, BlobOutput& out);
/// The same blob as bytes of its own.
[[nodiscard]] std::expected<Bytes, SerError> encode_model(const Model& model, std::optional<bool> compress,
                                                                  std::optional<std::int32_t> level);

}  // namespace orvane::ser
