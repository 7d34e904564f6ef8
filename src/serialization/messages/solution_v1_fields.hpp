// SerSolution, layout 1: the payload of every Solution blob written today
// (written by write_solution_v1_fields, read by read_solution_v1_message in
// solution_v1_message.hpp).
//
// Binary and Spin values travel as bit streams (least significant bit
// first, column after column), Integer and Real values as packed numbers
// column after column, the per-row constraint and bound flags as bit streams
// row after row with the number of flags per row beside them. Feasibility is
// not stored. Field 15 is unused. See proto/solution_v1.proto.
#pragma once

#include <cstdint>

#include "serialization/wire/field.hpp"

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

}  // namespace orvane::ser
