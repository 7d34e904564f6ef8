/*
 * Runs a pass list over a copy of a model and carries solutions back to that model. The forward
 * run checks dependencies, executes the passes and stores the input model in the IR. The backward
 * run uses that IR's log and cache to walk the solution back, and its input model to evaluate the
 * result.
 */
#include "transformations/pass_manager.hpp"

#include <utility>

#include "core/solution/evaluation.hpp"
#include "transformations/dependencies.hpp"
#include "transformations/execution.hpp"

namespace orvane {

std::expected<IR, TransformError> run_pass_manager(const PassList& passes, const ModelHandle& model) {
    return read_unpoisoned(model, [&](const Model& given) -> std::expected<IR, TransformError> {
        Model working = given.deep_clone();
        // Taken before the executor takes over the working model, since the passes rewrite that
        // one; the backward run evaluates on this copy.
        Model input = working.deep_clone();
        if (auto checked = validate_dependencies(passes); !checked)
            return std::unexpected(transform_error::compilation(std::move(checked.error())));
        // The list goes in twice: as the passes to run and as the top-level list that
        // meta-analysis passes read.
        auto ir = execute_passes(passes, std::move(working), AnalysisCache{}, passes);
        if (!ir) return std::unexpected(transform_error::compilation(std::move(ir.error())));
        ir->input_model = std::move(input);
        return std::move(*ir);
    });
}

std::expected<Solution, std::variant<TransformError, SolutionError>> pass_manager_backwards(
    const PassList& passes, const SolutionHandle& solution, const IR& ir) {
    using Result = std::expected<Solution, std::variant<TransformError, SolutionError>>;
    return read_unpoisoned(solution, [&](const Solution& given) -> Result {
        auto back = backwards_walk(passes, given.clone(), ir.execution_log, ir.cache);
        if (!back) return std::unexpected(transform_error::nesting_too_deep());
        Solution walked = std::move(*back);
        // Done before the evaluation below, so the values copied here are those that came out of
        // the walk, not ones computed on the input model.
        if (walked.obj_values && walked.n_samples > 0 && !walked.raw_energies) walked.raw_energies = walked.obj_values;
        if (!ir.input_model) return walked;
        // Evaluated on the model it was walked back to, the solution takes
        // that model's sense, so that its best row is the best for it.
        walked.sense = ir.input_model->sense;
        auto evaluated = evaluate_solution(*ir.input_model, std::move(walked));
        if (!evaluated) return std::unexpected(std::move(evaluated.error()));
        return std::move(*evaluated);
    });
}

}  // namespace orvane
