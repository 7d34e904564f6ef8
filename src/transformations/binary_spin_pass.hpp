// BinarySpinPass: exchanges every binary variable of a model for a spin one
// (or every spin for a binary one) and maps solutions back.
//
// Each replaced variable x gets a new variable under prefix + "_" + its name
// ("_" + the Sqids text of x's id appended when that name is taken before the
// run adds anything), and x is substituted by the affine link of the two
// types: x = (1 - s) / 2 for a new spin s, x = 1 - 2 b for a new binary b.
// The new variables are added in variable id order, each right before its
// old variable leaves the environment, so each one takes the slot the
// previous one freed. The record (old name -> new name, in that order) goes
// into the cache under "binary-spin"; walking back renames and converts the
// columns of the new variables.
#pragma once

#include <optional>
#include <string>

#include "core/variable/vtype.hpp"
#include "transformations/pass_interfaces.hpp"

namespace orvane {

class BinarySpinPass final : public TransformationPass {
public:
    /// Any type is accepted here; a target other than Binary or Spin fails the run.
    BinarySpinPass(Vtype vtype, std::optional<std::string> prefix) noexcept
        : vtype_(vtype), prefix_(std::move(prefix)) {}

    [[nodiscard]] Vtype vtype() const noexcept { return vtype_; }
    [[nodiscard]] const std::optional<std::string>& prefix() const noexcept { return prefix_; }

    /// 'BinarySpinPass { vtype: Spin, prefix: Some("q") }'.
    void append_debug(std::string& out) const override;
    [[nodiscard]] AnyPass to_any_pass() const override;
    /// "binary-spin".
    [[nodiscard]] std::string name() const override;
    /// None.
    [[nodiscard]] std::vector<std::string> requirements() const override;
    [[nodiscard]] std::unique_ptr<TransformationPass> clone() const override;
    /// None.
    [[nodiscard]] std::vector<std::string> invalidates() const override;
    /// The exchange; DidTransform with the BinarySpinInfo, or DidNothing
    /// without one when no variable has the replaced type. Fails with the
    /// target refusal, a missing variable, a Sqids failure or the creation
    /// error of a new variable; the model is dropped then. About O(slots +
    /// stored terms · log) for expressions the direct walk covers (see
    /// binary_spin_rewrite.hpp), else O(replaced variables held · terms) for
    /// each of the others.
    [[nodiscard]] std::expected<TransformationOutcome, TransformationPassError> run(
        Model model, const AnalysisCache& cache) const override;
    /// With a BinarySpinInfo under "binary-spin": every value column named by
    /// a new name (and inside the sample columns) of the new type becomes a
    /// column of the old type under the old name, keeping its position and
    /// VarId. Anything else stays; never fails. O(names + converted values).
    [[nodiscard]] Solution backwards(Solution solution, const AnalysisCache& cache) const override;

private:
    Vtype vtype_;
    std::optional<std::string> prefix_;
};

}  // namespace orvane
