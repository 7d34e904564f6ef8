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
// Lists that the rest of the message cannot use are refused by their counts
// before anything is built (failure_by_counts); shorter ones are taken at
// the lengths they have.
#pragma once

#include <cstdint>
#include <expected>

#include "core/solution/solution.hpp"
#include "serialization/bytes.hpp"
#include "serialization/messages/solution_v0_message.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/read/outcome.hpp"
#include "serialization/ser_error.hpp"

namespace orvane::ser {

/// A new solution from `m` (its lists moved out): what its counts refuse
/// first (failure_by_counts), then the steps of the file comment; fails
/// with the timing's failure or "Matching variant not found" for an unknown
/// sense text; panics as the file comment says. Work per row only for the
/// positions that take a value. O(n) in the stored values.
[[nodiscard]] std::expected<Solution, SerError> solution_from_read_v0(SolutionV0Read& m);

/// Reads a SerSolution of layout 0 from `r` and converts it: the reader's
/// failure, or what solution_from_read_v0 makes of it (a fatal error kept),
/// or incomplete when `pass` held less than it uses.
[[nodiscard]] Outcome<Solution> read_solution_v0(wire::Reader<SolutionV0Field>& r, DecodePass& pass);

}  // namespace orvane::ser
