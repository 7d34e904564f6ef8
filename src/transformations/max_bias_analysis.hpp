// MaxBiasAnalysis: the largest absolute coefficient of a model's objective.
#pragma once

#include "transformations/pass_interfaces.hpp"

namespace orvane {

class MaxBiasAnalysis final : public AnalysisPass {
public:
    /// "MaxBiasAnalysis".
    void append_debug(std::string& out) const override;
    [[nodiscard]] AnyPass to_any_pass() const override;
    /// "max-bias".
    [[nodiscard]] std::string name() const override;
    /// None.
    [[nodiscard]] std::vector<std::string> requirements() const override;
    [[nodiscard]] std::unique_ptr<AnalysisPass> clone() const override;
    /// Always a MaxBias record (max_bias below).
    [[nodiscard]] AnalysisResult run(const Model& model, const AnalysisCache& cache) const override;
};

/// The largest |c| over the objective's linear slots (inactive ones
/// included), stored quadratic pairs and higher-order terms, from 0.0; a NaN
/// coefficient never wins, an infinite one gives inf. The offset and the
/// constraints do not count. O(stored terms).
[[nodiscard]] MaxBias max_bias(const Expression& objective);

}  // namespace orvane
