/*
 * Finds the largest absolute coefficient in an objective and hands it out as the value of an
 * analysis pass. The pass holds no state: run reads just the model's objective and leaves the scan
 * to max_bias.
 */
#include "transformations/max_bias_analysis.hpp"

#include <cmath>

#include "core/expression/expression_terms.hpp"
#include "transformations/any_pass.hpp"

namespace orvane {

void MaxBiasAnalysis::append_debug(std::string& out) const { out += "MaxBiasAnalysis"; }

AnyPass MaxBiasAnalysis::to_any_pass() const { return AnyPass{any_pass::MaxBias{}}; }

std::string MaxBiasAnalysis::name() const { return "max-bias"; }

std::vector<std::string> MaxBiasAnalysis::requirements() const { return {}; }

std::unique_ptr<AnalysisPass> MaxBiasAnalysis::clone() const { return std::make_unique<MaxBiasAnalysis>(); }

// The first tag picks the expected's value side, the second fills the optional, and the third
// names the type held, so run yields neither an error nor an empty result.
AnalysisResult MaxBiasAnalysis::run(const Model& model, const AnalysisCache&) const {
    // Built in place: no analysis value is moved on the way.
    return AnalysisResult(std::in_place, std::in_place, std::in_place_type<MaxBias>, max_bias(*model.objective));
}

MaxBias max_bias(const Expression& objective) {
    // fmax returns the other operand when one is NaN.
    double m = 0.0;
    // Coefficients -3, 2 and NaN leave m at 3: fmax(0, 3), fmax(3, 2), fmax(3, NaN).
    expr::for_each_linear_nonzero(objective, [&m](VarId, double c) { m = std::fmax(m, std::fabs(c)); });
    expr::for_each_quadratic(objective, [&m](VarId, VarId, double c) { m = std::fmax(m, std::fabs(c)); });
    expr::for_each_higher_order(objective, [&m](std::span<const VarId>, double c) { m = std::fmax(m, std::fabs(c)); });
    return MaxBias{m};
}

}  // namespace orvane
