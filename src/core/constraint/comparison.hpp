// Comparisons of variables and expressions: `lhs <= rhs` builds a constraint.
#pragma once

#include <string_view>

#include "core/constraint/comparator.hpp"
#include "core/constraint/constraint.hpp"
#include "core/expression/expression_error.hpp"

namespace orvane {

namespace algebra {
class Operand;  // algebra.hpp
}  // namespace algebra

/// The names of the two sides in the refusal of an unsupported operand:
/// empty for the operators ("unsupported type for operation"), "lhs" and
/// "rhs" for the Constraint constructor ("unsupported type for rhs in operation").
struct ComparisonSides {
    std::string_view lhs;
    std::string_view rhs;
};

/// The unnamed constraint `lhs cmp rhs`: the left side as an expression
/// (a variable as 1·v), minus a variable or expression right side (right
/// side 0), or with a number as the right side; then the constant moves to
/// the right (Constraint::from_sides). Refuses an unsupported side and
/// operands of two environments. O(n + m).
ExprResult<Constraint> compare(const algebra::Operand& lhs, const algebra::Operand& rhs, Comparator cmp,
                               ComparisonSides sides = {});

}  // namespace orvane
