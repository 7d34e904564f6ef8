// The pieces that the two direct walks of VariableExchange share: the
// node of a variable, the order of nodes by id and the writing of the
// result. The general walk lives with VariableExchange
// (binary_spin_rewrite.cpp), the walk of exchanges in ascending target order
// apart (binary_spin_ordered_walk.cpp); neither builds its result through
// the expression class, so only the general walk recompiles with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/dense_matrix.hpp"
#include "core/expression/expression_box.hpp"
#include "core/expression/expression_building.hpp"
#include "core/expression/expression_fwd.hpp"
#include "core/expression/quad_entry.hpp"
#include "core/expression/restore.hpp"
#include "core/util/packed_sort.hpp"
#include "core/variable/varid.hpp"
#include "transformations/binary_spin_rewrite.hpp"

namespace orvane::binary_spin_detail {

constexpr std::uint32_t kNone = UINT32_MAX;

/// A variable of the expression; a target's node becomes its replacement's.
struct Node {
    VarId id;
    double coef;
};

/// The positions 0..n-1 ordered by id_of(position), ties by position. O(n).
template <class IdOf>
std::vector<std::uint32_t> order_by_id(std::size_t n, IdOf&& id_of) {
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = std::uint64_t{index_of(id_of(i))} << 32 | i;
    sort_packed(keys);
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(keys[i]);
    return order;
}

/// Whether a result of `size` slots holding `items` terms is written through
/// dense arrays (O(size)) rather than term by term.
inline bool dense_enough(std::uint64_t size, std::size_t items) { return size > 0 && size <= 4 * items + 64; }

/// The result: the constant, the nodes (ids and coefficients) listed in
/// `order` (ascending ids), their quadratic rows and the higher-order terms.
/// for_each_row(put) calls put(k, entries) with the row of the k-th node of
/// `order`, ascending neighbours, for every k in order (empty rows may be
/// left out). Through the dense arrays of the decoder's path when the size
/// is not far above the number of terms (O(size + terms)), else term by term.
template <class RowVisit, class TermVisit>
std::optional<ExpressionBox> write_out(const EnvHandle& env, double offset, const std::vector<Node>& nodes,
                                       const std::vector<std::uint32_t>& order, bool quadratic_present,
                                       std::size_t entry_count, const RowVisit& for_each_row, std::size_t term_count,
                                       const TermVisit& for_each_term) {
    const std::uint64_t size = order.empty() ? 0 : std::uint64_t{index_of(nodes[order.back()].id)} + 1;
    if (dense_enough(size, nodes.size() + entry_count + term_count)) {
        std::vector<double> linear(size, 0.0);
        std::vector<std::uint8_t> active(size, 0);
        for (const std::uint32_t i : order) {
            linear[index_of(nodes[i].id)] = nodes[i].coef;
            active[index_of(nodes[i].id)] = 1;
        }
        ExpressionRestore out(env, offset, linear, active, order.size());
        if (quadratic_present) {
            out.set_quadratic_rows(size);
            out.reserve_quadratic(order.size(), entry_count);
        }
        for_each_row([&](std::size_t k, std::span<const QuadEntry> entries) {
            out.append_quadratic_row(nodes[order[k]].id, entries);
        });
        out.set_higher_order_terms(term_count);
        for_each_term([&](std::span<const VarId> key, double c) { out.set_higher_order(key, c); });
        return std::move(out).finish();
    }

    ExpressionBox box = expr::empty(env);
    Expression& out = *box;
    expr::set_offset(out, offset);
    for (const std::uint32_t i : order) expr::add_linear(out, nodes[i].id, nodes[i].coef);
    if (quadratic_present) {
        expr::add_dense_quadratic(out, DenseMatrixView::row_major({}, 0));
        for_each_row([&](std::size_t k, std::span<const QuadEntry> entries) {
            for (const QuadEntry& q : entries)
                expr::push_quadratic_sorted(out, nodes[order[k]].id, q.neighbour, q.coef);
        });
    }
    for_each_term([&](std::span<const VarId> k, double c) { expr::higher_order_entry(out, k) = c; });
    expr::normalize(out);
    return box;
}

/// The direct walk when the exchanges come in ascending target order (see
/// binary_spin_ordered_walk.cpp); nothing when the expression needs the
/// general walk. `node_of` is scratch, all kNone between calls.
[[nodiscard]] std::optional<ExpressionBox> walk_in_target_order(const Expression& e,
                                                                std::span<const Exchange> exchanges,
                                                                ExchangeLink link,
                                                                const std::vector<std::uint32_t>& step_of,
                                                                std::vector<std::uint32_t>& node_of);

}  // namespace orvane::binary_spin_detail
