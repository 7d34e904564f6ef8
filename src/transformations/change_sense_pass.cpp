/*
 * Negating an objective turns a minimisation into the equivalent maximisation, and both directions
 * here rest on that: run rewrites the model and backwards reverts a solution's values. The pass
 * holds only the target sense and records nothing about the model it met. So backwards can infer
 * the earlier sense only for a run that reported DidTransform.
 */
#include "transformations/change_sense_pass.hpp"

#include <bit>
#include <cstdint>

#include "core/expression/expression_arithmetic.hpp"
#include "transformations/any_pass.hpp"

namespace orvane {

void ChangeSensePass::append_debug(std::string& out) const {
    out += "ChangeSensePass { sense: ";
    out += sense_name(sense_);
    out += " }";
}

AnyPass ChangeSensePass::to_any_pass() const { return AnyPass{any_pass::ChangeSense{sense_}}; }

std::string ChangeSensePass::name() const { return "change-sense"; }

std::vector<std::string> ChangeSensePass::requirements() const { return {}; }

std::unique_ptr<TransformationPass> ChangeSensePass::clone() const { return std::make_unique<ChangeSensePass>(sense_); }

std::vector<std::string> ChangeSensePass::invalidates() const { return {}; }

std::expected<TransformationOutcome, TransformationPassError> ChangeSensePass::run(Model model,
                                                                                   const AnalysisCache&) const {
    // Equal senses must leave before the scaling: negating a Min objective that stays Min would
    // change which solution is optimal.
    if (model.sense == sense_) return TransformationOutcome{std::move(model), std::nullopt, ActionType::DidNothing};
    expr::scale_assign(*model.objective, -1.0);
    model.sense = sense_;
    return TransformationOutcome{std::move(model), std::nullopt, ActionType::DidTransform};
}

Solution ChangeSensePass::backwards(Solution solution, const AnalysisCache&) const {
    if (solution.obj_values) {
        constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
        // Only the top bit changes, so 3.5 becomes -3.5 and a second flip restores the exact bits.
        for (double& v : *solution.obj_values) v = std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ sign_bit);
    }
    // The executor walks this pass back only when its run changed the sense.
    solution.sense = opposite(sense_);
    // Needs both the negated values and the new sense, so it comes last; a solution without a best
    // index does not gain one.
    if (solution.obj_values && solution.best_sample_idx)
        solution.best_sample_idx = Solution::best_row(*solution.obj_values, solution.sense);
    return solution;
}

}  // namespace orvane
