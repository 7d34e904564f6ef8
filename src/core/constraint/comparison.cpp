/*
 * Folds both operands into one local left-hand expression, which the variable and expression cases
 * change in place. The first step that fails returns its error, so no half-built constraint gets
 * out.
 */
#include "core/constraint/comparison.hpp"

#include "core/expression/algebra.hpp"
#include "core/expression/expression.hpp"

namespace orvane {

ExprResult<Constraint> compare(const algebra::Operand& lhs, const algebra::Operand& rhs, Comparator cmp,
                               ComparisonSides sides) {
    using Kind = algebra::Operand::Kind;
    auto left = algebra::as_expression(lhs, sides.lhs);
    if (!left) return std::unexpected(std::move(left.error()));
    double constant = 0.0;
    switch (rhs.kind()) {
        case Kind::number: constant = rhs.number(); break;
        case Kind::variable: {
            auto done = left->add_variable_assign(rhs.variable(), -1.0);
            if (!done) return std::unexpected(std::move(done.error()));
            break;
        }
        case Kind::expression: {
            auto done = algebra::sub_assign(*left, rhs);
            if (!done) return std::unexpected(std::move(done.error()));
            break;
        }
        case Kind::unsupported: return std::unexpected(expr_error::unsupported_operand(sides.rhs));
    }
    // For x + 3 <= 5 the constant is 5 and the result is x <= 2; for x <= y + 4 the left is x - y
    // - 4 with constant 0, giving x - y <= 4.
    return Constraint::from_sides(std::move(*left), constant, cmp);
}

}  // namespace orvane
