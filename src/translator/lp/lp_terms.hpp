// The terms an LP sum is made of, converted without an expression of their own.
//
// For a Number, a Variable, a product x·y of two variables, a power x^n and
// a number times one of these, LpTerm holds exactly what the expression
// algebra would build for the node alone (the same offset, the same active
// slots and values, the same quadratic or higher-order entry, zeros and NaN
// included; the sign of a NaN aside) and adds it into a sum as
// Expression::add_assign or sub_assign would. A sum built by a conversion
// holds no -0.0 coefficient and no inactive value other than +0.0, so the
// +0.0 that add_assign adds to the sum's other slots changes nothing and is
// skipped. Sums of such terms are what LP text mostly holds, so the
// conversion spends no allocation on them.
//
// The values below are the algebra's own arithmetic, written out: for c·Q
// (Expression::mul of the constant c and Q's expression) the offset is
// 0.0 + c·offset(Q), each linear value 0.0 + value·c, the quadratic and
// higher-order value 0.0 + 1.0·c, kept only when not zero.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/environment/environment.hpp"
#include "core/expression/expression_fwd.hpp"
#include "core/variable/varid.hpp"
#include "translator/lp/lp_expr_tree.hpp"

namespace orvane::lp_detail {

struct LpTerm {
    double offset = 0.0;
    std::array<std::pair<VarId, double>, 2> linear{};  ///< ascending by id
    std::uint8_t linear_count = 0;
    bool has_quadratic = false;
    VarId quadratic_row{};  ///< the smaller index
    VarId quadratic_col{};
    double quadratic = 0.0;
    bool has_higher_order = false;
    VarId power_of{};  ///< the term x^degree
    std::uint32_t degree = 0;
    double higher_order = 0.0;

    /// The term as an expression of its own (what the algebra returns for the
    /// node), written into `e`, which holds no term yet.
    void materialize_into(Expression& e) const;
    /// sum := sum + term (or sum - term), as add_assign (sub_assign) of materialize() would.
    void add_to(Expression& sum, bool subtract) const;
};

/// The term that node `id` of a folded, checked tree stands for, or nothing
/// when it is no term: a Number, a Variable, Mul(Variable, Variable),
/// Pow(Variable, Number) or Mul(Number, any of the last three). `vars` maps
/// name indices to variables of `env`; types are read from `env` (one lock)
/// for x·x and powers.
[[nodiscard]] std::optional<LpTerm> lp_term_of(const LpExprTree& tree, LpNodeId id, std::span<const VarId> vars,
                                               const EnvHandle& env);

}  // namespace orvane::lp_detail
