/*
 * Settles what a solution builder was given: refuses conflicting arguments, picks the environment
 * and sense, and finally evaluates the rows on the model if there is one. The steps share no state
 * beyond the arguments.
 */
#include "core/solution/construction.hpp"

#include <utility>

#include "core/environment/active.hpp"
#include "core/solution/evaluation.hpp"

namespace orvane {

std::expected<void, SolutionError> check_construction_args(const ConstructionArgs& args) {
    if (args.env != nullptr && args.model != nullptr) return std::unexpected(solution_error::env_and_model_given());
    if (args.sense && args.model != nullptr) return std::unexpected(solution_error::sense_and_model_given());
    return {};
}

std::expected<void, SolutionError> check_counts_length(const std::optional<std::vector<std::uint64_t>>& counts,
                                                       std::size_t samples) {
    if (counts && counts->size() != samples)
        return std::unexpected(solution_error::counts_number_mismatch(samples, counts->size()));
    return {};
}

std::expected<EnvHandle, EnvError> resolve_environment(const ConstructionArgs& args) {
    // The guard lives to the end of this statement, so the handle is copied out under the lock.
    if (args.model != nullptr) return args.model->read()->environment;
    return given_or_active_environment(args.env);
}

Sense construction_sense(const ConstructionArgs& args) {
    if (args.sense) return *args.sense;
    if (args.model != nullptr) return args.model->read()->sense;
    return Sense::Min;
}

std::expected<Solution, SolutionError> evaluate_on_model(const ConstructionArgs& args, Solution solution) {
    if (args.model == nullptr) return solution;
    // Held through the whole evaluation: a Panic in it poisons the model, a returned SolutionError
    // does not.
    const auto model = args.model->read();
    return evaluate_solution(*model, std::move(solution));
}

}  // namespace orvane
