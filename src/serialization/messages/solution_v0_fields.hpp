// SerSolution, layout 0: the older solution payload, read and never written
// (read by read_solution_v0_message in solution_v0_message.hpp).
//
// Every value is stored in full and row by row: the type code at position p
// of a row picks the list (bins, spins, ints, reals) whose next value belongs
// there. Objective values and raw energies carry presence flags; constraint
// and bound flags come as one OptBoolVec per row; the sense may be missing.
// See proto/solution_v0.proto.
#pragma once

#include <cstdint>

#include "serialization/wire/field.hpp"

namespace orvane::ser {

enum class BoolVecField : std::uint32_t { values = 1 };
inline constexpr wire::MessageSpec<BoolVecField, 1> bool_vec_spec{"BoolVec", {{
    {BoolVecField::values, "values", wire::FieldKind::packed},
}}};
constexpr const auto& message_spec(BoolVecField) noexcept { return bool_vec_spec; }

enum class OptBoolVecField : std::uint32_t { vector = 1 };
inline constexpr wire::MessageSpec<OptBoolVecField, 1> opt_bool_vec_spec{"OptBoolVec", {{
    {OptBoolVecField::vector, "vector", wire::FieldKind::record},
}}};
constexpr const auto& message_spec(OptBoolVecField) noexcept { return opt_bool_vec_spec; }

enum class SolutionV0Field : std::uint32_t {
    num_samples = 1,
    sample_len = 2,
    sample_types = 3,
    bins = 4,
    spins = 5,
    ints = 6,
    reals = 7,
    counts = 8,
    obj_values = 9,
    has_obj_value = 10,
    raw_energies = 11,
    has_raw_energy = 12,
    best_sample_idx = 13,
    timing = 14,
    variable_names = 15,
    constraints = 16,
    variable_bounds = 17,
    sense = 18,
};
inline constexpr wire::MessageSpec<SolutionV0Field, 18> solution_v0_spec{"SerSolution", {{
    {SolutionV0Field::num_samples, "num_samples", wire::FieldKind::varint},
    {SolutionV0Field::sample_len, "sample_len", wire::FieldKind::varint},
    {SolutionV0Field::sample_types, "sample_types", wire::FieldKind::record},
    {SolutionV0Field::bins, "bins", wire::FieldKind::record},
    {SolutionV0Field::spins, "spins", wire::FieldKind::packed},
    {SolutionV0Field::ints, "ints", wire::FieldKind::packed},
    {SolutionV0Field::reals, "reals", wire::FieldKind::packed},
    {SolutionV0Field::counts, "counts", wire::FieldKind::packed},
    {SolutionV0Field::obj_values, "obj_values", wire::FieldKind::packed},
    {SolutionV0Field::has_obj_value, "has_obj_value", wire::FieldKind::packed},
    {SolutionV0Field::raw_energies, "raw_energies", wire::FieldKind::packed},
    {SolutionV0Field::has_raw_energy, "has_raw_energy", wire::FieldKind::packed},
    {SolutionV0Field::best_sample_idx, "best_sample_idx", wire::FieldKind::varint},
    {SolutionV0Field::timing, "timing", wire::FieldKind::record},
    {SolutionV0Field::variable_names, "variable_names", wire::FieldKind::records},
    {SolutionV0Field::constraints, "constraints", wire::FieldKind::records},
    {SolutionV0Field::variable_bounds, "variable_bounds", wire::FieldKind::records},
    {SolutionV0Field::sense, "sense", wire::FieldKind::record},
}}};
constexpr const auto& message_spec(SolutionV0Field) noexcept { return solution_v0_spec; }
static_assert(solution_v0_spec.well_formed());

}  // namespace orvane::ser
