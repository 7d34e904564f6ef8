// The model: objective, name, constraints, environment and sense.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/constraint/constraints.hpp"
#include "core/environment/environment.hpp"
#include "core/expression/expression_box.hpp"
#include "core/expression/expression_error.hpp"
#include "core/model/model_error.hpp"
#include "core/model/sense.hpp"

namespace orvane {

struct DenseMatrixView;

struct Model {
    ExpressionBox objective;  ///< behind a pointer, so that this header needs no expression.hpp
    std::string name;
    Constraints constraints;
    EnvHandle environment;
    Sense sense = Sense::Min;

    /// An empty model in `env`; name "unnamed" and sense Min unless given.
    static Model with_environment(std::optional<std::string> name, std::optional<Sense> sense, EnvHandle env);
    /// An empty model in a new environment.
    static Model create(std::optional<std::string> name, std::optional<Sense> sense);
    /// A model over n new variables (named `names[i]` or "x_i", type `vtype`)
    /// whose objective is the quadratic form of the row-major n×n `matrix`
    /// plus `offset`. Fails with the first variable that cannot be created.
    static std::expected<Model, EnvError> from_qubo_matrix(std::optional<std::string> name,
                                                           std::optional<Vtype> vtype,
                                                           std::span<const double> matrix, std::uint32_t n,
                                                           std::optional<double> offset,
                                                           const std::vector<std::string>* names);
    /// The same for a matrix in any layout (see DenseMatrixView); `names`,
    /// when given, must hold at least matrix.n names (fatal error otherwise).
    /// One environment lock for the variables, one for the objective. Checks
    /// for interrupts between rows of the matrix (interrupted). O(n²).
    static std::expected<Model, EnvError> from_qubo_matrix(std::optional<std::string> name,
                                                           std::optional<Vtype> vtype,
                                                           const DenseMatrixView& matrix,
                                                           std::optional<double> offset,
                                                           const std::vector<std::string>* names);

    /// A copy in a new environment (new id) that shares nothing with this one.
    [[nodiscard]] Model deep_clone() const;
    /// A copy sharing the environment handle.
    [[nodiscard]] Model clone() const { return *this; }

    /// Replaces `target` by `replacement` in the objective, then in every
    /// constraint's left-hand side. An environment mismatch anywhere leaves
    /// the model unchanged. When every replacement succeeded and the
    /// replacement does not contain the target, removes a live target from
    /// the environment.
    std::expected<void, ExprError> substitute(const VarRef& target, const Expression& replacement);

    /// Distinct types of the variables the objective and constraints use, in
    /// order of first appearance (objective first).
    [[nodiscard]] std::vector<Vtype> vtypes() const;
    /// Number of distinct variables active in the objective or a constraint.
    [[nodiscard]] std::uint64_t num_variables() const;
    /// Live variables of the environment in id order; with `active`, only
    /// those active in the objective.
    [[nodiscard]] std::vector<VarRef> variables(bool active) const;

    /// Name, same environment, objectives (is_equal), keys, constraints,
    /// sense. Checks for interrupts between constraints (interrupted). O(terms).
    static ModelResult<bool> eq(const Model& a, const Model& b);
    /// Name, environments by content, objectives, constraints by content,
    /// sense; each pair of environments is compared once. As eq, plus
    /// O(variables) for each pair of environments.
    static ModelResult<bool> equal_contents(const Model& a, const Model& b);
};

using ModelHandle = SharedLocked<Model>;

}  // namespace orvane
