// ChangeSensePass: brings a model to a requested optimisation sense.
//
// When the model's sense differs, the objective is negated (zero quadratic
// and higher-order terms dropped) and the sense set; otherwise nothing
// changes. Walking back negates the objective values. Nothing is stored in
// the cache; nothing fails.
#pragma once

#include "core/model/sense.hpp"
#include "transformations/pass_interfaces.hpp"

namespace orvane {

class ChangeSensePass final : public TransformationPass {
public:
    explicit ChangeSensePass(Sense sense) noexcept : sense_(sense) {}

    [[nodiscard]] Sense sense() const noexcept { return sense_; }

    /// "ChangeSensePass { sense: Min }".
    void append_debug(std::string& out) const override;
    [[nodiscard]] AnyPass to_any_pass() const override;
    /// "change-sense".
    [[nodiscard]] std::string name() const override;
    /// None.
    [[nodiscard]] std::vector<std::string> requirements() const override;
    [[nodiscard]] std::unique_ptr<TransformationPass> clone() const override;
    /// None.
    [[nodiscard]] std::vector<std::string> invalidates() const override;
    /// DidTransform after negating the objective and setting the sense when
    /// they differ, else DidNothing; no analysis value. O(objective terms).
    [[nodiscard]] std::expected<TransformationOutcome, TransformationPassError> run(
        Model model, const AnalysisCache& cache) const override;
    /// Flips the sign bit of every objective value (0.0 becomes -0.0, a NaN
    /// keeps its payload) and gives the solution the sense of the model
    /// before the run (a run that did transform had the other sense); a
    /// best row is chosen again for that sense from the negated values.
    /// Everything else stays. O(rows).
    [[nodiscard]] Solution backwards(Solution solution, const AnalysisCache& cache) const override;

private:
    Sense sense_;
};

}  // namespace orvane
