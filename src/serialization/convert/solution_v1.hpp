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
// a list that must hold them, a list that the rest of the message cannot use
// is refused (failure_by_counts), and nothing is reserved from a declared
// count.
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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/solution/solution.hpp"
#include "serialization/bytes.hpp"
#include "serialization/messages/solution_v1_message.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/read/outcome.hpp"
#include "serialization/ser_error.hpp"

namespace orvane::ser {

/// The message of `s` as the encoder writes it: the values where `s` keeps
/// them (it must outlive the parts, unchanged), the bit streams and the
/// small fields built. Write it with write_solution_v1_fields.
struct SolutionV1Parts {
    std::uint64_t num_samples = 0;
    std::span<const std::string> variable_names;
    std::string_view sense;
    std::optional<Bytes> timing;
    Bytes sample_types;
    Bytes bins;
    std::uint64_t n_bins = 0;
    Bytes spins;
    std::uint64_t n_spins = 0;
    std::vector<std::span<const std::int64_t>> ints;  ///< the Integer columns, in order
    std::vector<std::span<const double>> reals;       ///< the Real columns, in order
    std::span<const std::uint64_t> counts;
    std::span<const double> obj_values;
    std::span<const double> raw_energies;
    std::optional<std::uint64_t> best_sample_idx;
    Bytes constraints;
    std::uint64_t n_constraints = 0;
    Bytes variable_bounds;
    std::uint64_t n_variable_bounds = 0;
};

/// The parts of the message of `s` (read only; the caller holds its lock),
/// or what the writer refuses (see the file comment). O(columns + bits).
[[nodiscard]] std::expected<SolutionV1Parts, SerError> solution_v1_parts(const Solution& s);

/// A new solution from `m` (its lists moved out): first what its counts
/// refuse (failure_by_counts), then the timing's failure; panics as the
/// file comment says. O(n) in the stored values.
[[nodiscard]] std::expected<Solution, SerError> solution_from_read_v1(SolutionV1Read& m);

/// Reads a SerSolution of layout 1 from `r` and converts it: the reader's
/// failure, or what solution_from_read_v1 makes of it (a fatal error kept),
/// or incomplete when `pass` held less than it uses.
[[nodiscard]] Outcome<Solution> read_solution_v1(wire::Reader<SolutionV1Field>& r, DecodePass& pass);

}  // namespace orvane::ser
