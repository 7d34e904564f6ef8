// Solutions to and from SerSolution of layout 1.
//
// Writing: the columns in order, each adding its type code; Binary and Spin
// values go into one bit stream per type, column after column; Integer and
// Real values into their lists; the constraint and bound flags into one bit
// stream each, row after row, with the length of the last row as the number
// per row. Feasibility and the columns' VarIds are not stored.
//
// What the writer refuses (nothing is written then): a Binary value other
// than 0 and 1 and a Spin value other than -1 and 1, which the bit streams
// would silently turn into others (value_not_encodable, first in column,
// then row order), and a timing before the UNIX epoch (internal_panic).
//
// Reading trusts nothing it cannot check against the stored values: the row
// count is capped by the message size, every column takes its R values from
// a list that must hold them, and nothing is reserved from a declared count.
// Its fatal cases panic (the reader holds no lock):
//   - a type code of 5 or more: "issue";
//   - a list too short for a column: "range end index {end} out of range for
//     slice of length {len}", len being the values of that kind available;
//   - the timing's fatal cases (convert/timing.hpp).
// Losses the format defines: flag rows re-split at the last row's length,
// feasibility recomputed, VarIds renumbered by position, empty objective
// values and energies read as absent, times rounded through doubles.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "core/solution/solution.hpp"
#include "serialization/bytes.hpp"
#include "serialization/messages/solution_v1_message.hpp"
#include "serialization/ser_error.hpp"

namespace orvane::ser {

/// The message of `s` (read only; the caller holds its lock), or what the
/// writer refuses (see the file comment). Every list is sized before it is
/// filled. O(size of the solution).
[[nodiscard]] std::expected<SerSolutionV1, SerError> solution_to_ser_v1(const Solution& s);

/// A new solution from `m`, parsed from a message of `message_size` bytes:
/// the sense first ("Matching variant not found"), then the row-count cap,
/// then the timing's failure; panics as the file comment says.
/// O(n) in the stored values.
[[nodiscard]] std::expected<Solution, SerError> solution_from_ser_v1(const SerSolutionV1& m,
                                                                    std::uint64_t message_size);

/// Parses `payload` (the wire reader's text names SerSolution and the field)
/// and converts it with solution_from_ser_v1. O(n) in the input.
[[nodiscard]] std::expected<Solution, SerError> decode_solution_v1(ByteView payload);

}  // namespace orvane::ser
