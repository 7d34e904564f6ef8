// Solutions from SerSolution of layout 0 (read only; nothing writes it).
//
// Columns come from the type codes (code 4, a removed variable, adds none),
// values row by row through them, objective values and raw energies only
// when every presence flag is true, constraint and bound flags only when
// every row carries its vector, feasibility only with both flag sets, and
// the sense from its field or, without one, inferred from the best row.
//
// Reading trusts nothing it cannot check against the stored values: the row
// count is capped by the message size and columns reserve no more than their
// lists can fill. Its fatal cases panic (the reader holds no lock):
//   - a type code of 5 or more: "issue";
//   - a position past the type codes, a value list that runs out, or a best
//     row past the objective values while the sense is inferred: "index out
//     of bounds: the len is {len} but the index is {index}";
//   - a spin value outside -128..127: "called `Result::unwrap()` on an `Err`
//     value: TryFromIntError(())";
//   - a push a column refuses: "something went wrong: SampleIncompatibleVtypeErr"
//     (the value kinds never meet a column they do not fit);
//   - the timing's fatal cases (convert/timing.hpp).
// Nothing else is compared: counts, objective values, energies, names and
// flag rows are taken at the lengths they have.
#pragma once

#include <cstdint>
#include <expected>

#include "core/solution/solution.hpp"
#include "serialization/bytes.hpp"
#include "serialization/messages/solution_v0_message.hpp"
#include "serialization/ser_error.hpp"

namespace orvane::ser {

/// A new solution from `m`, parsed from a message of `message_size` bytes:
/// the row-count cap first, then the steps of the file comment; fails with
/// the timing's failure or "Matching variant not found" for an unknown
/// sense text; panics as the file comment says. Work per row only for the
/// positions that take a value. O(n) in the stored values.
[[nodiscard]] std::expected<Solution, SerError> solution_from_ser_v0(const SerSolutionV0& m,
                                                                    std::uint64_t message_size);

/// Parses `payload` (the wire reader's text names SerSolution, OptBoolVec or
/// BoolVec and the field) and converts it with solution_from_ser_v0, for a
/// message of `message_size` bytes as stored (more than the payload when
/// unknown fields were dropped on the way, see unwrap_compressed). O(n) in
/// the input.
[[nodiscard]] std::expected<Solution, SerError> decode_solution_v0(ByteView payload, std::uint64_t message_size);
[[nodiscard]] inline std::expected<Solution, SerError> decode_solution_v0(ByteView payload) {
    return decode_solution_v0(payload, payload.size());
}

}  // namespace orvane::ser
