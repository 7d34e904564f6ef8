// The direct walk of VariableExchange for exchanges in ascending target
// order over an expression without higher-order terms (the common case of
// BinarySpinPass): one pass over the quadratic rows in their stored order.
#include "transformations/binary_spin_walk.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

#include "core/expression/assembly.hpp"
#include "core/expression/expression_terms.hpp"

namespace orvane::binary_spin_detail {
namespace {

/// order_by_id when the ids ascend but for a few positions (an exchange
/// hands each target the slot its predecessor leaves, the first one a slot
/// above all): the positions whose id is below every id after them stay in
/// place, the others are sorted apart and merged in. O(n + r log r) for r
/// others; order_by_id when they are many.
template <class IdOf>
std::vector<std::uint32_t> order_nearly_ascending(std::size_t n, IdOf&& id_of) {
    const auto before = [&](std::uint32_t x, std::uint32_t y) {
        return id_of(x) < id_of(y) || (id_of(x) == id_of(y) && x < y);
    };
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> rest;
    kept.reserve(n);
    for (std::size_t i = n; i-- > 0;) {
        const auto p = static_cast<std::uint32_t>(i);
        if (kept.empty() || id_of(p) < id_of(kept.back())) {
            kept.push_back(p);
        } else {
            rest.push_back(p);
            if (rest.size() > n / 16 + 16) return order_by_id(n, id_of);
        }
    }
    std::reverse(kept.begin(), kept.end());
    std::sort(rest.begin(), rest.end(), before);
    std::vector<std::uint32_t> order(n);
    std::merge(kept.begin(), kept.end(), rest.begin(), rest.end(), order.begin(), before);
    return order;
}

/// The direct walk when the exchanges come in ascending target order and the
/// expression has no higher-order part, no zero quadratic entry and no
/// diagonal entry on a target: one pass over the rows in their stored order.
///
/// The substitutions then run by ascending id. At the step of target t
/// every node x paired with t gains b·c, where c is the pair's coefficient,
/// already times a when x is a target stepped before t; and each pair's
/// coefficient is multiplied by a once per target it holds. So a node gains
/// what its pairs with lower targets give before its own step and what its
/// pairs with higher targets give after it, each group in ascending order of
/// the other target: in row order, the first group comes from the rows
/// above and the second from the node's own row. Visiting the rows by
/// ascending id and pushing each contribution where it lands keeps every
/// addition of the one-by-one rewrite, in its order. With no zero entry and
/// at least one exchange, the quadratic part is present afterwards exactly
/// when it holds an entry. Anything that would leave this (a product that
/// rounds to zero, a value that is not finite) ends the walk with nothing.
class OrderedWalk {
public:
    OrderedWalk(const Expression& e, std::span<const Exchange> exchanges, ExchangeLink link,
                const std::vector<std::uint32_t>& step_of, std::vector<std::uint32_t>& node_of)
        : e_(e), exchanges_(exchanges), link_(link), step_of_(step_of), node_of_(node_of) {}
    OrderedWalk(const OrderedWalk&) = delete;
    OrderedWalk& operator=(const OrderedWalk&) = delete;
    ~OrderedWalk() {
        if (!identity_)
            for (const NodeState& s : nodes_) node_of_[index_of(s.id)] = kNone;
    }

    std::optional<ExpressionBox> run() {
        if (expr::has_higher_order(e_) || !load()) return std::nullopt;
        // Node k is slot k in the common case of an expression over the
        // first slots: then no table maps ids to nodes.
        return identity_ ? walk(IdentityNodes{nodes_.size()}) : walk(TableNodes{node_of_});
    }

private:
    /// A variable of the expression, all the walk needs of it in one place.
    struct NodeState {
        double coef;
        VarId id;
        VarId new_id;  ///< the replacement of a target, else id
        bool target;
    };
    /// The node of an id (kNone when the expression does not hold it): node k is slot k.
    struct IdentityNodes {
        std::size_t n;
        std::uint32_t operator()(VarId id) const noexcept { return index_of(id) < n ? index_of(id) : kNone; }
    };
    /// The node of an id through node_of.
    struct TableNodes {
        const std::vector<std::uint32_t>& node_of;
        std::uint32_t operator()(VarId id) const noexcept {
            return index_of(id) < node_of.size() ? node_of[index_of(id)] : kNone;
        }
    };

    bool load() {
        bool ok = true;
        nodes_.reserve(expr::num_variables(e_));
        expr::for_each_linear(e_, [&](VarId id, double c) {
            ok = ok && std::isfinite(c) && index_of(id) < node_of_.size();
            if (!ok) return;
            const std::uint32_t k = step_of_[index_of(id)];
            const VarId new_id = k != kNone ? exchanges_[k].replacement : id;
            identity_ = identity_ && index_of(id) == nodes_.size();
            ascending_ = ascending_ && (nodes_.empty() || nodes_.back().new_id < new_id);
            nodes_.push_back(NodeState{0.0 + c, id, new_id, k != kNone});
        });
        if (!ok) return false;
        if (!identity_)
            for (std::uint32_t i = 0; i < nodes_.size(); ++i) node_of_[index_of(nodes_[i].id)] = i;
        return true;
    }

    /// An entry on its way to the row of another node (whose new id is
    /// below the entry's row's): the rows take them in node order, each
    /// row's by neighbour.
    struct Moved {
        std::uint32_t node;
        QuadEntry entry;
        bool operator>(const Moved& o) const noexcept {
            return node > o.node || (node == o.node && o.entry.neighbour < entry.neighbour);
        }
    };

    /// The substitutions and the writing, node by node in one pass: the
    /// constant and each node's coefficient (final once its own row is
    /// walked: later rows reach only later nodes), and each node's row in
    /// new ids, written where the result keeps it.
    template <class NodeOf>
    [[gnu::noinline]] std::optional<ExpressionBox> walk(const NodeOf node) {
        const double a = link_.coef;
        const double b = link_.constant;
        double offset = 0.0 + expr::offset(e_);
        NodeState* const nodes = nodes_.data();
        const auto n = static_cast<std::uint32_t>(nodes_.size());
        const bool ascending = ascending_;
        ExpressionAssembly out(expr::env(e_));
        const ExpressionStorage stored = expr::storage(e_);
        // Room for the rows and for all the entries, and for a few more: the
        // space of a row holds its own entries, some of which go to later
        // rows (beyond that the pool grows).
        if (stored.quadratic_entries > 0)
            out.reserve_quadratic(std::min<std::size_t>(n, stored.quadratic_rows + 16),
                                  stored.quadratic_entries + kSpareEntries);
        std::priority_queue<Moved, std::vector<Moved>, std::greater<>> moved;
        std::vector<QuadEntry> incoming;  // the moved entries of the row being written, by neighbour
        std::vector<Moved> pending;       // those the row being walked gives away
        std::vector<std::pair<VarId, double>> linear(n);
        // Node u and its row (empty when it has none); false when it leaves
        // what the walk reproduces.
        const auto walk_node = [&](std::uint32_t u, std::span<const QuadEntry> entries) {
            NodeState& su = nodes[u];
            if (su.target) {
                const double ct = su.coef;
                offset += b * ct;
                su.coef = 0.0 + a * ct;
            }
            const bool receives = !moved.empty() && moved.top().node == u;
            if (!entries.empty() || receives) {
                // The rows lie one after the other: fetch ahead of this one.
                __builtin_prefetch(reinterpret_cast<const char*>(entries.data()) + kPrefetchBytes);
                incoming.clear();
                for (; !moved.empty() && moved.top().node == u; moved.pop()) incoming.push_back(moved.top().entry);
                const std::span<QuadEntry> space = out.row_space(entries.size() + incoming.size());
                if (pending.size() < entries.size()) pending.resize(entries.size());
                const RowWalk r = walk_row(entries, u, node, space.data(), pending.data());
                if (!r.ok) return false;
                for (const Moved* m = pending.data(); m != r.moved_end; ++m) moved.push(*m);
                QuadEntry* w = r.end;
                bool sorted = r.sorted;
                std::int64_t last = r.last;
                for (const QuadEntry& m : incoming) {
                    sorted &= last < std::int64_t{index_of(m.neighbour)};
                    last = index_of(m.neighbour);
                    *w++ = m;
                }
                const auto by_neighbour = [](const QuadEntry& x, const QuadEntry& y) { return x.neighbour < y.neighbour; };
                if (!sorted) std::sort(space.data(), w, by_neighbour);
                const auto count = static_cast<std::size_t>(w - space.data());
                if (count != 0 && !out.commit_row(su.new_id, count)) return false;
            }
            if (!std::isfinite(su.coef)) return false;
            linear[u] = {su.new_id, su.coef};
            return true;
        };
        // The rows come by ascending id, as the nodes do.
        std::uint32_t next = 0;
        bool ok = true;
        expr::for_each_quadratic_row(e_, [&](VarId r, std::span<const QuadEntry> entries) {
            const std::uint32_t u = node(r);
            ok = ok && u != kNone && u >= next;
            while (ok && next < u) ok = walk_node(next++, {});
            if (ok) ok = walk_node(next++, entries);
        });
        while (ok && next < n) ok = walk_node(next++, {});
        if (!ok || !moved.empty() || !std::isfinite(offset)) return std::nullopt;
        offset_ = offset;
        if (!ascending) {
            // The nodes by their new ids: the replacements keep the targets'
            // order but for a few.
            const std::vector<std::uint32_t> order =
                order_nearly_ascending(n, [&](std::size_t i) { return nodes_[i].new_id; });
            std::vector<std::pair<VarId, double>> by_id(n);
            for (std::uint32_t k = 0; k < n; ++k) by_id[k] = linear[order[k]];
            linear = std::move(by_id);
            for (std::size_t k = 1; k < n; ++k)
                if (linear[k - 1].first == linear[k].first) return std::nullopt;
        }
        const std::uint64_t size = n == 0 ? 0 : std::uint64_t{index_of(linear.back().first)} + 1;
        return std::move(out).finish(offset_, size, linear);
    }

    /// What walk_row leaves.
    struct RowWalk {
        QuadEntry* end;         ///< past the entries written
        const Moved* moved_end; ///< past the entries given away
        std::int64_t last;      ///< the neighbour written last (the row's own index - 1 for none)
        bool sorted;            ///< the entries written ascend
        bool ok;                ///< nothing left what the walk reproduces
    };

    /// The substitutions of node u's row (its coefficient and those of
    /// the later nodes it pairs with) and its entries in new ids: those that
    /// stay in the row written to `w`, the others to `mv` (room for every
    /// entry each). No call inside: the coefficients stay in registers.
    template <class NodeOf>
    RowWalk walk_row(std::span<const QuadEntry> entries, std::uint32_t u, const NodeOf node, QuadEntry* w,
                     Moved* mv) {
        const double a = link_.coef;
        const double b = link_.constant;
        NodeState* const nodes = nodes_.data();
        NodeState& su = nodes[u];
        const bool u_target = su.target;
        const VarId u_new = su.new_id;
        const double ua = u_target ? a : 1.0;
        const bool ascending = ascending_;
        double cu = su.coef;  // u's coefficient while its row is walked (no other node is u)
        bool ok = true;
        bool sorted = true;
        std::int64_t last = std::int64_t{index_of(u_new)} - 1;
        for (const QuadEntry& q : entries) {
            const std::uint32_t v = node(q.neighbour);
            const double c = q.coef;
            if (v == kNone || v < u || !usable(c) || (v == u && u_target)) return RowWalk{w, mv, last, sorted, false};
            if (v == u) {
                // First in the row: its neighbour is the row's own.
                *w++ = QuadEntry{u_new, c * ua};
                last = index_of(u_new);
                continue;
            }
            NodeState& sv = nodes[v];
            if (u_target) sv.coef += b * c;
            if (sv.target) cu += b * (u_target ? c * a : c);
            // Times a per target the pair holds (multiplying by 1.0 changes no value).
            double scaled = c * ua;
            if (sv.target) scaled *= a;
            ok &= usable(scaled);
            if (!ascending && sv.new_id < u_new) {
                *mv++ = Moved{v, QuadEntry{u_new, scaled}};
                continue;
            }
            const std::int64_t n = index_of(sv.new_id);
            sorted &= last < n;
            last = n;
            *w++ = QuadEntry{sv.new_id, scaled};
        }
        su.coef = cu;
        return RowWalk{w, mv, last, sorted, ok};
    }

    /// How far ahead of a row its walk fetches (the rows of a packed part lie back to back).
    static constexpr std::size_t kPrefetchBytes = 1024;
    /// Entries the pool holds beyond those of the expression from the start.
    static constexpr std::size_t kSpareEntries = 1024;

    /// A coefficient the one-by-one rewrite keeps as the walk does: neither
    /// zero nor infinite nor NaN.
    [[nodiscard]] static bool usable(double c) { return c != 0.0 && std::isfinite(c); }

    const Expression& e_;
    std::span<const Exchange> exchanges_;
    ExchangeLink link_;
    const std::vector<std::uint32_t>& step_of_;
    std::vector<std::uint32_t>& node_of_;  ///< set for the nodes unless identity_

    double offset_ = 0.0;
    std::vector<NodeState> nodes_;       ///< by ascending id
    bool identity_ = true;               ///< node k is slot k (node_of_ left alone)
    bool ascending_ = true;              ///< new ids ascending
};


}  // namespace

std::optional<ExpressionBox> walk_in_target_order(const Expression& e, std::span<const Exchange> exchanges,
                                                  ExchangeLink link, const std::vector<std::uint32_t>& step_of,
                                                  std::vector<std::uint32_t>& node_of) {
    return OrderedWalk(e, exchanges, link, step_of, node_of).run();
}

}  // namespace orvane::binary_spin_detail
