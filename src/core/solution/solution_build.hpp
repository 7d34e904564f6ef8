// A solution from a column layout: one variable type per column and, per
// type, the list of that type's columns, plus the per-row data as given.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/model/sense.hpp"
#include "core/solution/solution.hpp"
#include "core/solution/timing.hpp"
#include "core/util/uninit_vector.hpp"
#include "core/variable/vtype.hpp"

namespace orvane {

/// Everything a column layout holds, already converted; absent lists are
/// empty (the typed columns) or nullopt (the rest).
struct ColumnLayout {
    std::vector<Vtype> component_types;                   ///< one per column, ghosts included
    std::optional<std::vector<std::string>> variable_names;  ///< one per component type
    std::vector<UninitVector<std::uint8_t>> binary_cols;  ///< the k-th for the k-th Binary entry
    std::vector<UninitVector<std::int8_t>> spin_cols;
    std::vector<UninitVector<std::int64_t>> int_cols;
    std::vector<UninitVector<double>> real_cols;
    std::optional<std::vector<double>> raw_energies;
    std::optional<Timing> timing;
    std::optional<std::vector<std::uint64_t>> counts;
    std::optional<Sense> sense;
    std::optional<std::vector<double>> obj_values;
    std::optional<std::vector<FlagRow>> constraints;
    std::optional<std::vector<FlagRow>> variable_bounds;
    std::optional<std::vector<bool>> feasible;
};

}  // namespace orvane
