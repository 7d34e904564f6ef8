// A constraint: an expression compared with a constant, optionally named.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/constraint/comparator.hpp"
#include "core/environment/environment.hpp"
#include "core/expression/expression_box.hpp"
#include "core/expression/expression_error.hpp"
#include "core/model/model_error.hpp"

namespace orvane {

class EnvContentsMemo;

struct Constraint {
    /// The left-hand side, boxed: holders of constraints need not see the expression's class.
    ExpressionBox lhs;
    double rhs = 0.0;
    Comparator comparator = Comparator::Eq;
    std::optional<std::string> name;

    /// Checks the name, then builds as from_sides. The only failure is a
    /// refused name; nothing is kept then.
    static std::expected<Constraint, ModelError> create(ExpressionBox lhs, double rhs, Comparator comparator,
                                                        std::optional<std::string> name);
    /// An unnamed constraint; the constant c of `lhs` moves to the right: lhs
    /// keeps c - c as its constant, rhs becomes rhs - c.
    static Constraint from_sides(ExpressionBox lhs, double rhs, Comparator comparator);
    /// Renames after checking the name; an absent name removes it. A refusal
    /// keeps the old name.
    std::expected<void, ModelError> set_name(std::optional<std::string> new_name);
    /// The refusal set_name gives `name`, if any (an absent name passes).
    static std::expected<void, ModelError> check_name(const std::optional<std::string>& name);

    /// Same comparator, equal rhs, lhs equal by Expression::is_equal; names
    /// ignored. Fails only as that comparison does (interrupted).
    static ExprResult<bool> is_equal(const Constraint& a, const Constraint& b);
    /// rhs, comparator and name, then lhs by content (the environments
    /// compared through `envs`); interrupted as is_equal.
    static ExprResult<bool> equal_contents(const Constraint& a, const Constraint& b, EnvContentsMemo& envs);

    /// A copy whose lhs holds `env` (slots must mirror the lhs's environment).
    [[nodiscard]] Constraint clone_with_env(EnvHandle env) const;
};

}  // namespace orvane
