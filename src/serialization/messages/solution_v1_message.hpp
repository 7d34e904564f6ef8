// SerSolution, layout 1: the payload of every Solution blob written today
// (written by write_solution_v1_fields, read by read_solution_v1_message).
//
// Binary and Spin values travel as bit streams (least significant bit
// first, column after column), Integer and Real values as packed numbers
// column after column, the per-row constraint and bound flags as bit streams
// row after row with the number of flags per row beside them. Feasibility is
// not stored. Field 15 is unused. Whether the lists agree is the
// conversion's business (convert/solution_v1.hpp). See proto/solution_v1.proto.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serialization/bytes.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/field.hpp"
#include "serialization/messages/model_message.hpp"
#include "serialization/read/column_values.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/reader.hpp"

namespace orvane::ser {

enum class SolutionV1Field : std::uint32_t {
    num_samples = 1,
    variable_names = 2,
    sense = 3,
    timing = 4,
    sample_types = 5,
    bins = 6,
    n_bins = 7,
    spins = 8,
    n_spins = 9,
    ints = 10,
    reals = 11,
    counts = 12,
    obj_values = 13,
    raw_energies = 14,
    best_sample_idx = 16,
    constraints = 17,
    n_constraints = 18,
    variable_bounds = 19,
    n_variable_bounds = 20,
};
inline constexpr wire::MessageSpec<SolutionV1Field, 19> solution_v1_spec{"SerSolution", {{
    {SolutionV1Field::num_samples, "num_samples", wire::FieldKind::varint},
    {SolutionV1Field::variable_names, "variable_names", wire::FieldKind::records},
    {SolutionV1Field::sense, "sense", wire::FieldKind::record},
    {SolutionV1Field::timing, "timing", wire::FieldKind::record},
    {SolutionV1Field::sample_types, "sample_types", wire::FieldKind::record},
    {SolutionV1Field::bins, "bins", wire::FieldKind::record},
    {SolutionV1Field::n_bins, "n_bins", wire::FieldKind::varint},
    {SolutionV1Field::spins, "spins", wire::FieldKind::record},
    {SolutionV1Field::n_spins, "n_spins", wire::FieldKind::varint},
    {SolutionV1Field::ints, "ints", wire::FieldKind::packed},
    {SolutionV1Field::reals, "reals", wire::FieldKind::packed},
    {SolutionV1Field::counts, "counts", wire::FieldKind::packed},
    {SolutionV1Field::obj_values, "obj_values", wire::FieldKind::packed},
    {SolutionV1Field::raw_energies, "raw_energies", wire::FieldKind::packed},
    {SolutionV1Field::best_sample_idx, "best_sample_idx", wire::FieldKind::varint},
    {SolutionV1Field::constraints, "constraints", wire::FieldKind::record},
    {SolutionV1Field::n_constraints, "n_constraints", wire::FieldKind::varint},
    {SolutionV1Field::variable_bounds, "variable_bounds", wire::FieldKind::record},
    {SolutionV1Field::n_variable_bounds, "n_variable_bounds", wire::FieldKind::varint},
}}};
constexpr const auto& message_spec(SolutionV1Field) noexcept { return solution_v1_spec; }
static_assert(solution_v1_spec.well_formed());

/// Writes the fields of a layout-1 message, in their order, from `m`: the
/// encoder's view of a solution (convert/solution_v1.hpp), or any value with
/// the same members in forms the writer takes.
template <class W, class M>
void write_solution_v1_fields(W& w, const M& m) {
    using F = SolutionV1Field;
    w.uint64(F::num_samples, m.num_samples);
    w.repeated_string(F::variable_names, m.variable_names);
    w.string(F::sense, m.sense);
    w.optional_bytes(F::timing, m.timing);
    w.bytes(F::sample_types, m.sample_types);
    w.bytes(F::bins, m.bins);
    w.uint64(F::n_bins, m.n_bins);
    w.bytes(F::spins, m.spins);
    w.uint64(F::n_spins, m.n_spins);
    w.packed_int64(F::ints, m.ints);
    w.packed_double(F::reals, m.reals);
    w.packed_uint64(F::counts, m.counts);
    w.packed_double(F::obj_values, m.obj_values);
    w.packed_double(F::raw_energies, m.raw_energies);
    w.optional_uint64(F::best_sample_idx, m.best_sample_idx);
    w.bytes(F::constraints, m.constraints);
    w.uint64(F::n_constraints, m.n_constraints);
    w.bytes(F::variable_bounds, m.variable_bounds);
    w.uint64(F::n_variable_bounds, m.n_variable_bounds);
}

/// One solution of layout 1 as read for conversion. Every list is held as
/// far as the rest of the message can use it: the names one per column, the
/// values R per column of their kind, the counts, objective values and
/// energies one per row, the flags n per row; the type codes make the
/// columns. `seen` counts every element (of the last occurrence, for a field
/// that reads its last).
struct SolutionV1Read {
    std::uint64_t num_samples = 0;
    std::vector<std::string> variable_names;
    std::string sense;
    /// The timing's own message: its fields, or its reader's failure.
    std::optional<std::expected<SerTiming, wire::DecodeError>> timing;
    Bytes sample_types;
    std::uint64_t columns_total[5] = {};  ///< columns of each type among all codes (4: codes past 4)
    Bytes bins;
    std::uint64_t n_bins = 0;
    Bytes spins;
    std::uint64_t n_spins = 0;
    ColumnValues<std::int64_t> ints;
    ColumnValues<double> reals;
    std::vector<std::uint64_t> counts;
    std::vector<double> obj_values;
    std::vector<double> raw_energies;
    std::optional<std::uint64_t> best_sample_idx;
    Bytes constraints;
    std::uint64_t n_constraints = 0;
    Bytes variable_bounds;
    std::uint64_t n_variable_bounds = 0;
    ListLimits seen{};      ///< elements of each list, by field number
    std::uint64_t size = 0;  ///< bytes of the message
    bool complete = true;    ///< whether it holds every element its lists use
};

/// How far the rest of a layout-1 solution uses list `list` of `m` as read
/// so far (read/held_lists.hpp): the names one per column (type code), the
/// values R per column of their kind (a bit each in the streams of Binary
/// and Spin values), the counts, objective values and energies one per row,
/// the flags n per row; the type codes are held whole. O(1).
[[nodiscard]] std::uint64_t solution_v1_bound(SolutionV1Field list, const SolutionV1Read& m) noexcept;

class DecodePass;

/// What refuses `m` by its counts alone, first to last: an unknown sense
/// ("Matching variant not found"), a row count beyond what a message of its
/// size can carry, then a list that the rest of the message cannot use:
///   "solution message holds {n} elements of {field} but uses {m}"
/// (more names than columns; more values than the columns of their kind
/// take, R each, or more bytes than their bits; more counts, objective
/// values or energies than rows). Flag bytes past R rows of flags are no
/// failure: the writer leaves them where rows differ in length. O(1).
[[nodiscard]] std::optional<SerError> failure_by_counts(const SolutionV1Read& m);

/// Reads a SerSolution of layout 1 from `r` into `out`, a message held whole
/// or streamed, holding what `pass` allows. Failures name the message and
/// field. O(n) in the input; memory O(what it holds).
void read_solution_v1_message(wire::Reader<SolutionV1Field>& r, DecodePass& pass, SolutionV1Read& out);

}  // namespace orvane::ser
