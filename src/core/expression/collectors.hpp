// The listings behind `variables()`, `linear_items()`, `quadratic_items()`
// and `higher_order_items()`: each copies what it lists, so no lock or
// reference to the expression outlives the call. Each costs the number of
// listed items plus O(n log n) when the expression is not normalized.
#pragma once

#include <utility>
#include <vector>

#include "core/expression/component_list.hpp"
#include "core/expression/expression_fwd.hpp"
#include "core/variable/varid.hpp"

namespace orvane {

/// One quadratic entry: row (the smaller index), neighbour, coefficient.
struct QuadraticItem {
    VarId row;
    VarId neighbour;
    double coef;
};

/// The active variables, ascending.
[[nodiscard]] std::vector<VarId> collect_active_var_ids(const Expression& e);
/// (index, coefficient) of every linear slot whose value is not zero, ascending
/// (inactive slots included, as the component listing has them).
[[nodiscard]] std::vector<std::pair<VarId, double>> collect_linear_pairs(const Expression& e);
/// Every stored quadratic entry whose coefficient is not zero, rows ascending.
[[nodiscard]] std::vector<QuadraticItem> collect_quadratic_items(const Expression& e);
/// Every higher-order term whose coefficient is not zero, in insertion order,
/// its indices in key order.
[[nodiscard]] ComponentList collect_higher_order_items(const Expression& e);

}  // namespace orvane
