// The direct walk of VariableExchange for exchanges in ascending target
// order over an expression without higher-order terms (the common case of
// BinarySpinPass): one pass over the quadratic rows in their stored order.
#include "transformations/binary_spin_walk.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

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
        const bool ok = identity_ ? accumulate(IdentityNodes{nodes_.size()}) : accumulate(TableNodes{node_of_});
        if (!ok) return std::nullopt;
        return identity_ ? write(IdentityNodes{nodes_.size()}) : write(TableNodes{node_of_});
    }

private:
    /// A variable of the expression, all the walk needs of it in one place.
    struct NodeState {
        double coef;
        VarId id;
        VarId new_id;  ///< the replacement of a target, else id
        bool target;
    };
    struct SourceRow {
        std::uint32_t node;
        std::span<const QuadEntry> entries;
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
        row_of_.assign(nodes_.size(), kNone);
        const auto node = [&](VarId id) {
            return identity_ ? IdentityNodes{nodes_.size()}(id) : TableNodes{node_of_}(id);
        };
        expr::for_each_quadratic_row(e_, [&](VarId r, std::span<const QuadEntry> entries) {
            const std::uint32_t u = node(r);
            ok = ok && u != kNone;
            if (!ok) return;
            row_of_[u] = static_cast<std::uint32_t>(rows_.size());
            rows_.push_back(SourceRow{u, entries});
            entry_count_ += entries.size();
            longest_row_ = std::max(longest_row_, entries.size());
        });
        return ok;
    }

    /// The substitutions, node by node: the constant and every node's
    /// coefficient. Notes the entries that change rows.
    template <class NodeOf>
    [[gnu::noinline]] bool accumulate(const NodeOf node) {
        const double a = link_.coef;
        const double b = link_.constant;
        double offset = 0.0 + expr::offset(e_);
        NodeState* const nodes = nodes_.data();
        const auto n = static_cast<std::uint32_t>(nodes_.size());
        const bool ascending = ascending_;
        for (std::size_t k = 0; k < kAhead; ++k) prefetch_row(k);
        std::size_t next_row = 0;
        for (std::uint32_t u = 0; u < n; ++u) {
            NodeState& su = nodes[u];
            if (su.target) {
                const double ct = su.coef;
                offset += b * ct;
                su.coef = 0.0 + a * ct;
            }
            if (next_row == rows_.size() || rows_[next_row].node != u) continue;
            prefetch_row(next_row + kAhead);
            const bool u_target = su.target;
            const VarId u_new = su.new_id;
            double cu = su.coef;  // u's coefficient while its row is walked (no other node is u)
            for (const QuadEntry& q : rows_[next_row++].entries) {
                const std::uint32_t v = node(q.neighbour);
                const double c = q.coef;
                if (v == kNone || v < u || !usable(c)) return false;
                if (v == u) {
                    if (u_target) return false;
                    continue;
                }
                NodeState& sv = nodes[v];
                if (u_target) sv.coef += b * c;
                if (sv.target) cu += b * (u_target ? c * a : c);
                if (!ascending && sv.new_id < u_new)
                    moved_.emplace_back(v, QuadEntry{u_new, scaled(c, su, sv)});
            }
            su.coef = cu;
        }
        offset_ = offset;
        return next_row == rows_.size() && std::isfinite(offset_);
    }

    /// Rows may sit apart: fetch the one kAhead rows on while this one is worked on.
    void prefetch_row(std::size_t k) const {
        if (k >= rows_.size()) return;
        const char* p = reinterpret_cast<const char*>(rows_[k].entries.data());
        const char* end = reinterpret_cast<const char*>(rows_[k].entries.data() + rows_[k].entries.size());
        for (; p < end; p += 64) __builtin_prefetch(p);
    }
    static constexpr std::size_t kAhead = 4;

    template <class NodeOf>
    [[gnu::noinline]] std::optional<ExpressionBox> write(const NodeOf node) {
        for (const NodeState& s : nodes_)
            if (!std::isfinite(s.coef)) return std::nullopt;
        // The nodes by their new ids: the replacements keep the targets'
        // order but for a few.
        std::vector<std::uint32_t> order;
        if (ascending_) {
            order.resize(nodes_.size());
            for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        } else {
            order = order_nearly_ascending(nodes_.size(), [&](std::size_t i) { return nodes_[i].new_id; });
            for (std::size_t i = 1; i < order.size(); ++i)
                if (nodes_[order[i - 1]].new_id == nodes_[order[i]].new_id) return std::nullopt;
        }
        // The entries that change rows, by their new row, each row by neighbour.
        std::sort(moved_.begin(), moved_.end(), [&](const auto& x, const auto& y) {
            return nodes_[x.first].new_id < nodes_[y.first].new_id ||
                   (x.first == y.first && x.second.neighbour < y.second.neighbour);
        });
        bool ok = std::all_of(moved_.begin(), moved_.end(), [](const auto& m) { return usable(m.second.coef); });

        // The row of node u in its new ids, written to `out` (room for
        // max_row(u) entries); its length.
        std::size_t next_moved = 0;
        const auto max_row = [&](std::uint32_t u) {
            std::size_t m = row_of_[u] != kNone ? rows_[row_of_[u]].entries.size() : 0;
            for (std::size_t k = next_moved; k < moved_.size() && moved_[k].first == u; ++k) ++m;
            return m;
        };
        const NodeState* const nodes = nodes_.data();
        const double a = link_.coef;
        const auto build_row = [&](std::uint32_t u, QuadEntry* out) {
            QuadEntry* const first = out;
            if (row_of_[u] != kNone) {
                const NodeState& su = nodes[u];
                const double ua = su.target ? a : 1.0;
                bool all_usable = true;
                for (const QuadEntry& q : rows_[row_of_[u]].entries) {
                    const NodeState& sv = nodes[node(q.neighbour)];
                    if (!ascending_ && sv.new_id < su.new_id) continue;
                    // Multiplying by 1.0 changes no value: these are the
                    // products of scaled().
                    double c = q.coef * ua;
                    if (sv.target) c *= a;
                    all_usable &= usable(c);
                    *out++ = QuadEntry{sv.new_id, c};
                }
                ok = ok && all_usable;
            }
            for (; next_moved < moved_.size() && moved_[next_moved].first == u; ++next_moved)
                *out++ = moved_[next_moved].second;
            const auto by_neighbour = [](const QuadEntry& x, const QuadEntry& y) { return x.neighbour < y.neighbour; };
            if (!ascending_ && !std::is_sorted(first, out, by_neighbour)) std::sort(first, out, by_neighbour);
            return static_cast<std::size_t>(out - first);
        };

        const std::uint64_t size = order.empty() ? 0 : std::uint64_t{index_of(nodes_[order.back()].new_id)} + 1;
        std::optional<ExpressionBox> written;
        if (dense_enough(size, nodes_.size() + entry_count_)) {
            // Each row is written where the result keeps it.
            std::vector<double> linear(size, 0.0);
            std::vector<std::uint8_t> active(size, 0);
            for (const NodeState& s : nodes_) {
                linear[index_of(s.new_id)] = s.coef;
                active[index_of(s.new_id)] = 1;
            }
            ExpressionRestore out(expr::env(e_), offset_, linear, active, nodes_.size());
            if (entry_count_ > 0) {
                out.set_quadratic_rows(size);
                // The space of the row written last may hold the entries that
                // row gives away besides all the others: room for that too, so
                // that the pool never moves.
                out.reserve_quadratic(std::min(nodes_.size(), rows_.size() + moved_.size()),
                                      entry_count_ + longest_row_);
            }
            for (std::size_t k = 0; k < order.size() && ok; ++k) {
                const std::uint32_t u = order[k];
                const std::size_t max = max_row(u);
                if (max == 0) continue;
                const std::span<QuadEntry> space = out.quadratic_row_space(max);
                out.commit_quadratic_row(nodes_[u].new_id, build_row(u, space.data()));
            }
            written = std::move(out).finish();
        } else {
            std::vector<Node> renamed(nodes_.size());
            for (std::uint32_t i = 0; i < renamed.size(); ++i) renamed[i] = Node{nodes_[i].new_id, nodes_[i].coef};
            std::vector<QuadEntry> row;
            const auto for_each_row = [&](auto&& put) {
                for (std::size_t k = 0; k < order.size() && ok; ++k) {
                    row.resize(max_row(order[k]));
                    row.resize(build_row(order[k], row.data()));
                    if (!row.empty()) put(k, std::span<const QuadEntry>(row));
                }
            };
            written = write_out(expr::env(e_), offset_, renamed, order, entry_count_ > 0, entry_count_, for_each_row, 0,
                                [](auto&&) {});
        }
        if (!ok) return std::nullopt;
        return written;
    }

    /// A pair's coefficient after the substitutions: times a per target it holds.
    [[nodiscard]] double scaled(double c, const NodeState& u, const NodeState& v) const {
        if (u.target) c *= link_.coef;
        if (v.target) c *= link_.coef;
        return c;
    }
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
    std::vector<SourceRow> rows_;        ///< ascending
    std::vector<std::uint32_t> row_of_;  ///< by node: its row in rows_, or kNone
    std::size_t entry_count_ = 0;
    std::size_t longest_row_ = 0;        ///< entries of the longest row in rows_
    std::vector<std::pair<std::uint32_t, QuadEntry>> moved_;  ///< (node of the new row, entry)
};


}  // namespace

std::optional<ExpressionBox> walk_in_target_order(const Expression& e, std::span<const Exchange> exchanges,
                                                  ExchangeLink link, const std::vector<std::uint32_t>& step_of,
                                                  std::vector<std::uint32_t>& node_of) {
    return OrderedWalk(e, exchanges, link, step_of, node_of).run();
}

}  // namespace orvane::binary_spin_detail
