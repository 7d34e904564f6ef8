// The Solution blob: written in layout 1 under an envelope of version 1;
// read in the layout its envelope names (version 0: layout 0; version 1 or
// no envelope: layout 1). See solution_v1.hpp and solution_v0.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "core/solution/solution.hpp"
#include "serialization/bytes.hpp"
#include "serialization/convert/solution_v0.hpp"
#include "serialization/convert/solution_v1.hpp"
#include "serialization/envelope.hpp"
#include "serialization/read/decode_tuning.hpp"
#include "serialization/ser_error.hpp"

namespace orvane::ser {

/// The Solution blob of `s` (lock held by the caller): its layout-1 message
/// in the compression layer and an envelope of version 1. Fails with what
/// solution_v1_parts refuses (value_not_encodable, internal_panic), with
/// internal_panic when the message is too small for its row count to read
/// back (a record with fewer counts than rows), or with the compressor's
/// message; nothing is written then. O(size) plus compression.
[[nodiscard]] std::expected<Bytes, SerError> encode_solution(const Solution& s, std::optional<bool> compress,
                                                             std::optional<std::int32_t> level);
/// The same blob written once into `out`'s room (asked for only when the
/// blob can be written). O(size) plus compression.
[[nodiscard]] std::expected<void, SerError> encode_solution(const Solution& s, std::optional<bool> compress,
                                                            std::optional<std::int32_t> level, BlobOutput& out);

/// Solution.decode of a whole blob: its payload read by the reader its
/// version selects (layout 0 for v0, layout 1 for v1 and latest). O(payload).
[[nodiscard]] std::expected<Solution, SerError> decode_solution_blob(ByteView blob, const DecodeTuning& tuning = {});

}  // namespace orvane::ser
