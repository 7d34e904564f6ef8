#include "core/constraint/constraint.hpp"

#include "core/constraint/constraint_name.hpp"

namespace orvane {

std::expected<Constraint, std::string> Constraint::create(Expression lhs, double rhs, Comparator comparator,
                                                          std::optional<std::string> name) {
    if (name) {
        if (auto refused = check_constraint_name(*name)) return std::unexpected(std::move(*refused));
    }
    const double c = lhs.offset();
    lhs.set_offset(c - c);
    return Constraint{std::move(lhs), rhs - c, comparator, std::move(name)};
}

std::optional<std::string> Constraint::set_name(std::optional<std::string> new_name) {
    if (new_name) {
        if (auto refused = check_constraint_name(*new_name)) return refused;
    }
    name = std::move(new_name);
    return std::nullopt;
}

bool Constraint::is_equal(const Constraint& a, const Constraint& b) {
    return a.comparator == b.comparator && a.rhs == b.rhs && Expression::is_equal(a.lhs, b.lhs);
}

bool Constraint::equal_contents(const Constraint& a, const Constraint& b) {
    return Expression::equal_contents(a.lhs, b.lhs) && a.rhs == b.rhs && a.comparator == b.comparator &&
           a.name == b.name;
}

}  // namespace orvane
