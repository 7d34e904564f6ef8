/*
 * Builds, renames, compares and copies single constraints. Both ways of building end in
 * from_sides, while create and set_name share one name check that runs before anything is changed.
 * The comparisons test the cheap fields first and walk the expressions last.
 */
#include "core/constraint/constraint.hpp"

#include "core/constraint/constraint_name.hpp"
#include "core/expression/expression_arithmetic.hpp"
#include "core/expression/expression_building.hpp"
#include "core/expression/expression_queries.hpp"
#include "core/expression/expression_terms.hpp"

namespace orvane {

std::expected<Constraint, ModelError> Constraint::create(ExpressionBox lhs, double rhs, Comparator comparator,
                                                         std::optional<std::string> name) {
    if (auto refused = check_name(name); !refused) return std::unexpected(std::move(refused.error()));
    Constraint c = from_sides(std::move(lhs), rhs, comparator);
    c.name = std::move(name);
    return c;
}

Constraint Constraint::from_sides(ExpressionBox lhs, double rhs, Comparator comparator) {
    const double c = expr::offset(*lhs);
    // c - c is 0 for a finite c but NaN for an infinite or NaN one, so a non-finite constant still
    // shows on the left. With c = 3 and rhs = 5 the left keeps 0 and rhs becomes 2.
    expr::set_offset(*lhs, c - c);
    return Constraint{std::move(lhs), rhs - c, comparator, std::nullopt};
}

std::expected<void, ModelError> Constraint::set_name(std::optional<std::string> new_name) {
    if (auto refused = check_name(new_name); !refused) return refused;
    name = std::move(new_name);
    return {};
}

std::expected<void, ModelError> Constraint::check_name(const std::optional<std::string>& name) {
    if (name) {
        if (auto refused = check_constraint_name(*name))
            return std::unexpected(model_error::illegal_constraint_name(*refused));
    }
    return {};
}

ExprResult<bool> Constraint::is_equal(const Constraint& a, const Constraint& b) {
    // A NaN rhs equals nothing, so such a constraint is unequal even to its own copy.
    if (a.comparator != b.comparator || !(a.rhs == b.rhs)) return false;
    return expr::is_equal(*a.lhs, *b.lhs);
}

ExprResult<bool> Constraint::equal_contents(const Constraint& a, const Constraint& b, EnvContentsMemo& envs) {
    if (!(a.rhs == b.rhs) || a.comparator != b.comparator || a.name != b.name) return false;
    return expr::equal_contents(*a.lhs, *b.lhs, envs);
}

Constraint Constraint::clone_with_env(EnvHandle env) const {
    return Constraint{expr::clone_with_env(*lhs, std::move(env)), rhs, comparator, name};
}

}  // namespace orvane
