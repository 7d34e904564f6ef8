/*
 * Reduces the small node shapes that make up a sum to an LpTerm held by value, which is then
 * written out as an expression or added in place to a running sum. lp_term_of splits a leading
 * number off a Mul and hands the rest to monomial, which picks the linear, product or power form;
 * scaled then applies the number. Another shape gives nothing, and the caller has to evaluate the
 * node by other means. Powers must be checked beforehand, since a bad operand or exponent panics
 * here.
 */
#include "translator/lp/lp_terms.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/expression/expression_building.hpp"
#include "core/expression/expression_terms.hpp"
#include "core/panic.hpp"

namespace orvane::lp_detail {
namespace {

// A Spin square uses both numbers: value 0.0 keeps x active while offset carries the 1.
LpTerm linear_term(VarId x, double value, double offset = 0.0) {
    LpTerm t;
    t.offset = offset;
    t.linear[0] = {x, value};
    t.linear_count = 1;
    return t;
}

/// x·y as Expression::mul(1.0·x, 1.0·y) builds it.
LpTerm product_term(VarId x, VarId y, const EnvHandle& env) {
    if (x != y) {
        LpTerm t;
        // Zero coefficients keep both variables active. With ids 7 and 3 the slots are 3, 7 and
        // the entry is row 3, column 7.
        t.linear = {{{std::min(x, y), 0.0}, {std::max(x, y), 0.0}}};
        t.linear_count = 2;
        t.has_quadratic = true;
        t.quadratic_row = std::min(x, y);
        t.quadratic_col = std::max(x, y);
        t.quadratic = 1.0;
        return t;
    }
    switch (vtype_of(env, index_of(x))) {
        case Vtype::Binary: return linear_term(x, 1.0);
        case Vtype::Spin: return linear_term(x, 0.0, 1.0);
        default: {
            LpTerm t = linear_term(x, 0.0);
            t.has_quadratic = true;
            t.quadratic_row = t.quadratic_col = x;
            t.quadratic = 1.0;
            return t;
        }
    }
}

/// x^n as repeated Expression::mul_variable from 1.0·x builds it (n whole, 0 to 1000).
LpTerm power_term(VarId x, double n, const EnvHandle& env) {
    // Written as a negation so that NaN, for which these comparisons are false, panics too.
    if (!(n >= 0.0 && n <= 1000.0 && n == std::floor(n))) [[unlikely]] panic("LP power: unchecked exponent");
    if (n <= 1.0) return linear_term(x, 1.0);
    switch (vtype_of(env, index_of(x))) {
        case Vtype::Binary: return linear_term(x, 1.0);
        // x^4 becomes the constant 1 with x still active, x^5 becomes x.
        case Vtype::Spin: return std::fmod(n, 2.0) == 0.0 ? linear_term(x, 0.0, 1.0) : linear_term(x, 1.0);
        default: break;
    }
    // Degree 2 belongs in the quadratic entry; Binary and Spin have already returned, so
    // product_term takes its last case.
    if (n == 2.0) return product_term(x, x, env);
    LpTerm t = linear_term(x, 0.0);
    t.has_higher_order = true;
    t.power_of = x;
    t.degree = static_cast<std::uint32_t>(n);
    t.higher_order = 1.0;
    return t;
}

/// c·q as Expression::mul of the constant c and q's expression builds it.
LpTerm scaled(const LpTerm& q, double c) {
    LpTerm t = q;
    // The leading 0.0 turns a negative zero positive: -2 times an offset of 0.0 is -0.0, which is
    // stored as +0.0.
    t.offset = 0.0 + c * q.offset;
    for (std::uint8_t k = 0; k < q.linear_count; ++k) t.linear[k].second = 0.0 + q.linear[k].second * c;
    if (q.has_quadratic) {
        // NaN compares unequal to 0.0, so it keeps its entry; a zero result drops the entry but
        // not the linear slots.
        const double v = q.quadratic * c;
        t.has_quadratic = v != 0.0;
        t.quadratic = 0.0 + v;
    }
    if (q.has_higher_order) {
        t.higher_order = 0.0 + q.higher_order * c;
        t.has_higher_order = t.higher_order != 0.0;
    }
    return t;
}

std::optional<LpTerm> monomial(const LpExprTree& tree, LpNodeId id, std::span<const VarId> vars,
                               const EnvHandle& env) {
    const auto var = [&](LpNodeId n) { return vars[tree.name_index(n)]; };
    switch (tree.kind(id)) {
        case LpNodeKind::Variable: return linear_term(var(id), 1.0);
        case LpNodeKind::Mul: {
            const LpNodeId l = tree.left(id);
            const LpNodeId r = tree.right(id);
            if (tree.kind(l) != LpNodeKind::Variable || tree.kind(r) != LpNodeKind::Variable) return std::nullopt;
            return product_term(var(l), var(r), env);
        }
        case LpNodeKind::Pow: {
            const LpNodeId base = tree.left(id);
            const LpNodeId exponent = tree.right(id);
            if (tree.kind(base) != LpNodeKind::Variable || tree.kind(exponent) != LpNodeKind::Number) [[unlikely]]
                panic("LP power: unchecked operands");
            return power_term(var(base), tree.value(exponent), env);
        }
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<LpTerm> lp_term_of(const LpExprTree& tree, LpNodeId id, std::span<const VarId> vars,
                                 const EnvHandle& env) {
    if (tree.kind(id) == LpNodeKind::Number) {
        LpTerm t;
        t.offset = 0.0 + tree.value(id);
        return t;
    }
    if (tree.kind(id) == LpNodeKind::Mul && tree.kind(tree.left(id)) == LpNodeKind::Number) {
        const auto q = monomial(tree, tree.right(id), vars, env);
        // 2 times (3 x) ends here: the inner Mul holds a number, which monomial does not accept.
        if (!q) return std::nullopt;
        return scaled(*q, tree.value(tree.left(id)));
    }
    return monomial(tree, id, vars, env);
}

void LpTerm::materialize_into(Expression& e) const {
    // Overwrites the constant while the lines below add, hence e must hold no term yet.
    expr::set_offset(e, offset);
    for (std::uint8_t k = 0; k < linear_count; ++k) expr::add_linear(e, linear[k].first, linear[k].second);
    if (has_quadratic) expr::add_quadratic(e, quadratic_row, quadratic_col, quadratic);
    if (has_higher_order) {
        // A higher-order key repeats the variable once per degree: x^5 has five equal entries.
        const std::vector<VarId> key(degree, power_of);
        expr::higher_order_entry(e, key) += higher_order;
    }
    expr::normalize(e);
}

// Does not normalize sum; lp_tree_to_expression does so once, on the finished result.
void LpTerm::add_to(Expression& sum, bool subtract) const {
    // Expression::add_terms' order: offset, linear slots ascending, quadratic, higher order.
    expr::set_offset(sum, subtract ? expr::offset(sum) - offset : expr::offset(sum) + offset);
    for (std::uint8_t k = 0; k < linear_count; ++k)
        expr::add_linear(sum, linear[k].first, subtract ? -linear[k].second : linear[k].second);
    if (has_quadratic) expr::add_quadratic(sum, quadratic_row, quadratic_col, subtract ? -quadratic : quadratic);
    if (has_higher_order) {
        const std::vector<VarId> key(degree, power_of);
        expr::higher_order_entry(sum, key) += subtract ? -higher_order : higher_order;
    }
}

}  // namespace orvane::lp_detail
