// The steps that the solution builders from dicts and bitstrings share:
// argument conflicts, the environment whose variables become the columns,
// the sense, and the evaluation on a given model.
//
// A builder runs them in this order: check_construction_args, its own
// checks of the arguments (check_counts_length), resolve_environment,
// construction_sense, its rows, evaluate_on_model. The environment and the
// model are only read; each step locks what it reads (tried) for itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/model/model.hpp"
#include "core/solution/solution.hpp"

namespace orvane {

/// What a builder was given besides its samples; absent handles are nullptr.
struct ConstructionArgs {
    const EnvHandle* env = nullptr;
    const ModelHandle* model = nullptr;
    std::optional<Sense> sense;
};

/// Both env and model: env_and_model_given; else both sense and model:
/// sense_and_model_given. O(1).
[[nodiscard]] std::expected<void, SolutionError> check_construction_args(const ConstructionArgs& args);

/// Counts given for another number of samples than `samples`:
/// counts_number_mismatch with both numbers. O(1).
[[nodiscard]] std::expected<void, SolutionError> check_counts_length(
    const std::optional<std::vector<std::uint64_t>>& counts, std::size_t samples);

/// The model's environment (read under the model's lock), else the given
/// one, else the thread's active one; none: no_active_environment. O(1).
[[nodiscard]] std::expected<EnvHandle, EnvError> resolve_environment(const ConstructionArgs& args);

/// The given sense, else the model's (read under its lock), else Min. O(1).
[[nodiscard]] Sense construction_sense(const ConstructionArgs& args);

/// `solution` evaluated on the model under the model's lock when a model is
/// given (evaluate_solution and its errors), else unchanged.
/// O(rows × (terms + variables)) with a model, O(1) without.
[[nodiscard]] std::expected<Solution, SolutionError> evaluate_on_model(const ConstructionArgs& args,
                                                                       Solution solution);

}  // namespace orvane
