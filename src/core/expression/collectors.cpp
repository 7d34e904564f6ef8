/*
 * Copies the terms of an expression into containers the caller owns, by running an expr walk with
 * a callback that appends. The quadratic and higher-order callbacks filter out zeros themselves,
 * while the linear listing relies on a walk over nonzero slots.
 */
#include "core/expression/collectors.hpp"

#include "core/expression/expression_terms.hpp"

namespace orvane {

std::vector<VarId> collect_active_var_ids(const Expression& e) {
    std::vector<VarId> out;
    out.reserve(expr::num_variables(e));
    expr::for_each_linear(e, [&](VarId id, double) { out.push_back(id); });
    return out;
}

std::vector<std::pair<VarId, double>> collect_linear_pairs(const Expression& e) {
    std::vector<std::pair<VarId, double>> out;
    expr::for_each_linear_nonzero(e, [&](VarId id, double c) { out.emplace_back(id, c); });
    return out;
}

std::vector<QuadraticItem> collect_quadratic_items(const Expression& e) {
    std::vector<QuadraticItem> out;
    expr::for_each_quadratic(e, [&](VarId r, VarId k, double c) {
        // Drops -0.0 as well as 0.0 and keeps NaN, which compares unequal to zero.
        if (c != 0.0) out.push_back(QuadraticItem{r, k, c});
    });
    return out;
}

ComponentList collect_higher_order_items(const Expression& e) {
    ComponentList out;
    expr::for_each_higher_order(e, [&](std::span<const VarId> key, double c) {
        if (c != 0.0) out.push(key, c);
    });
    return out;
}

}  // namespace orvane
