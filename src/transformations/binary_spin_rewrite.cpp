#include "transformations/binary_spin_rewrite.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/expression/restore.hpp"
#include "core/panic.hpp"

namespace orvane {

// What one substitution of target t by P = a·s + b does to an expression E
// (substitute.cpp), when no higher-order term and no diagonal entry holds t:
// the result starts as 0.0 + E's constant; each linear slot but t is placed
// as 0.0 + its coefficient; t's slot adds P·c_t (constant += b·c_t, s gets
// 0.0 + a·c_t); each quadratic entry without t is placed unless it is zero;
// each entry (t, x) adds c·(P·x): x's coefficient += b·c and the new entry
// (s, x) = a·c, unless that is zero; higher-order terms are placed as
// 0.0 + c; t leaves. Every substitution rebuilds every expression, so after
// the first one no coefficient is -0.0 and no quadratic entry is zero, and a
// later substitution changes only the terms of its own target. The direct
// walk below therefore keeps one node per variable of E (a target's node
// becomes its replacement's), applies each substitution to the node and its
// entries in exchange order, and writes the expression out once, doing
// every floating-point operation of the one-by-one rewrite in the same order.

VariableExchange::VariableExchange(std::vector<Exchange> exchanges, ExchangeLink link, std::size_t slot_count)
    : exchanges_(std::move(exchanges)), link_(link), step_of_(slot_count, kNone), node_of_(slot_count, kNone) {
    for (std::size_t k = 0; k < exchanges_.size(); ++k) {
        const std::uint32_t t = index_of(exchanges_[k].target);
        if (t >= slot_count) panic_index("variable exchange: target slot", t, slot_count);
        step_of_[t] = static_cast<std::uint32_t>(k);
    }
}

Expression VariableExchange::apply(const Expression& e) {
    if (auto direct = apply_directly(e)) return std::move(*direct);
    return apply_stepwise(e);
}

Expression VariableExchange::apply_stepwise(const Expression& e) const {
    // The exchanges of the targets e holds (a target stays active until its
    // own substitution, and none becomes active), in order.
    std::vector<std::uint32_t> held;
    e.for_each_linear([&](VarId id, double) {
        if (index_of(id) < step_of_.size() && step_of_[index_of(id)] != kNone)
            held.push_back(step_of_[index_of(id)]);
    });
    std::sort(held.begin(), held.end());
    Expression out = e;
    const auto substitute = [&](std::size_t k) {
        const Exchange& x = exchanges_[k];
        const Expression replacement =
            Expression::from_term_with_offset(e.env(), x.replacement, link_.coef, link_.constant);
        auto next = Expression::substitute(out, VarRef{e.env(), x.target}, replacement);
        if (!next) panic("variable exchange: the expression left its environment");
        out = std::move(*next);
    };
    // Up to two of the exchanges in [from, to), which only rebuild.
    const auto rebuild = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < from + 2; ++k) substitute(k);
    };
    std::size_t next = 0;
    for (const std::uint32_t k : held) {
        rebuild(next, k);
        substitute(k);
        next = std::size_t{k} + 1;
    }
    rebuild(next, exchanges_.size());
    return out;
}

Expression VariableExchange::apply_one_by_one(const Expression& e) const {
    Expression out = e;
    for (const Exchange& x : exchanges_) {
        const Expression replacement =
            Expression::from_term_with_offset(e.env(), x.replacement, link_.coef, link_.constant);
        auto next = Expression::substitute(out, VarRef{e.env(), x.target}, replacement);
        if (!next) panic("variable exchange: the expression left its environment");
        out = std::move(*next);
    }
    return out;
}

namespace {

struct Node {
    VarId id;
    double coef;
};

struct Entry {
    std::uint32_t u;  ///< node
    std::uint32_t v;  ///< node
    double coef;
};

/// Quadratic entries as written out: those of the i-th row (the i-th node
/// in id order) at [start[i], start[i + 1]), by ascending neighbour.
struct Rows {
    std::vector<std::uint32_t> start;
    std::vector<QuadEntry> entries;
};

/// The result through the dense arrays of the decoder's path, for an
/// expression whose size is not far above its number of terms. O(size + terms).
std::optional<Expression> write_dense(const Expression& e, double offset, const std::vector<Node>& nodes,
                                      const std::vector<std::uint32_t>& order, std::uint64_t size,
                                      bool quadratic_present, const Rows& rows) {
    std::vector<double> linear(size, 0.0);
    std::vector<std::uint8_t> active(size, 0);
    for (const std::uint32_t i : order) {
        linear[index_of(nodes[i].id)] = nodes[i].coef;
        active[index_of(nodes[i].id)] = 1;
    }
    ExpressionRestore out(e.env(), offset, linear, active, order.size());
    if (quadratic_present) out.set_quadratic_rows(size);
    for (std::size_t i = 0; i < order.size(); ++i)
        out.append_quadratic_row(nodes[order[i]].id, std::span<const QuadEntry>(rows.entries.data() + rows.start[i],
                                                                                rows.start[i + 1] - rows.start[i]));
    out.set_higher_order_terms(e.higher_order_count());
    e.for_each_higher_order([&](std::span<const VarId> key, double c) { out.set_higher_order(key, 0.0 + c); });
    return std::move(out).finish();
}

}  // namespace

std::optional<Expression> VariableExchange::apply_directly(const Expression& e) {
    if (exchanges_.empty()) return e;
    const double a = link_.coef;
    const double b = link_.constant;
    double offset = 0.0 + e.offset();
    if (!std::isfinite(offset)) return std::nullopt;

    std::vector<Node> nodes;
    nodes.reserve(e.num_variables());
    bool ok = true;
    e.for_each_linear([&](VarId id, double c) {
        ok = ok && std::isfinite(c) && index_of(id) < node_of_.size();
        nodes.push_back(Node{id, 0.0 + c});
    });
    if (!ok) return std::nullopt;
    // node_of_ is scratch shared between calls: back to kNone on every exit.
    for (std::size_t i = 0; i < nodes.size(); ++i) node_of_[index_of(nodes[i].id)] = static_cast<std::uint32_t>(i);
    struct Reset {
        std::vector<std::uint32_t>& node_of;
        const std::vector<Node>& original;
        ~Reset() {
            for (const Node& n : original) node_of[index_of(n.id)] = kNone;
        }
    };
    const std::vector<Node> original_ids = nodes;
    const Reset reset{node_of_, original_ids};
    const auto node = [&](VarId id) { return index_of(id) < node_of_.size() ? node_of_[index_of(id)] : kNone; };
    const auto replaced = [&](VarId id) { return step_of_[index_of(id)] != kNone; };

    // Higher-order terms stay as they are, provided they hold no target.
    e.for_each_higher_order([&](std::span<const VarId> key, double c) {
        ok = ok && std::isfinite(c);
        for (const VarId k : key) ok = ok && node(k) != kNone && !replaced(k);
    });
    if (!ok) return std::nullopt;

    // Quadratic entries; the zero ones do not outlive the first substitution,
    // which keeps the part (possibly empty) when it places or creates an entry.
    const VarId first_target = exchanges_.front().target;
    bool first_keeps_part = false;
    std::vector<Entry> entries;
    e.for_each_quadratic([&](VarId r, VarId n, double c) {
        const std::uint32_t u = node(r);
        const std::uint32_t v = node(n);
        ok = ok && std::isfinite(c) && u != kNone && v != kNone && !(r == n && replaced(r));
        if (c != 0.0 || (r != first_target && n != first_target)) first_keeps_part = true;
        if (c != 0.0) entries.push_back(Entry{u, v, c});
    });
    if (!ok) return std::nullopt;

    // The targets held, in exchange order, with their entries.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;  // (exchange, node)
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (replaced(nodes[i].id)) steps.emplace_back(step_of_[index_of(nodes[i].id)], static_cast<std::uint32_t>(i));
    std::sort(steps.begin(), steps.end());
    std::vector<std::uint32_t> first(nodes.size() + 1, 0);
    for (const Entry& en : entries) {
        if (replaced(nodes[en.u].id)) ++first[en.u + 1];
        if (en.v != en.u && replaced(nodes[en.v].id)) ++first[en.v + 1];
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) first[i + 1] += first[i];
    std::vector<std::uint32_t> held(first.back());
    {
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for (std::uint32_t k = 0; k < entries.size(); ++k) {
            const Entry& en = entries[k];
            if (replaced(nodes[en.u].id)) held[fill[en.u]++] = k;
            if (en.v != en.u && replaced(nodes[en.v].id)) held[fill[en.v]++] = k;
        }
    }

    for (const auto& [step, u] : steps) {
        const double ct = nodes[u].coef;
        offset += b * ct;
        nodes[u] = Node{exchanges_[step].replacement, 0.0 + a * ct};
        for (std::uint32_t h = first[u]; h < first[u + 1]; ++h) {
            Entry& en = entries[held[h]];
            Node& other = nodes[en.u == u ? en.v : en.u];
            other.coef += b * en.coef;
            en.coef *= a;
            ok = ok && en.coef != 0.0 && std::isfinite(en.coef) && std::isfinite(other.coef);
        }
        ok = ok && std::isfinite(offset) && std::isfinite(nodes[u].coef);
        if (!ok) return std::nullopt;
    }

    // Written out in canonical order.
    std::vector<std::uint32_t> order(nodes.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) { return nodes[x].id < nodes[y].id; });
    for (std::size_t i = 1; i < order.size(); ++i)
        if (nodes[order[i - 1]].id == nodes[order[i]].id) return std::nullopt;
    const bool quadratic_present = exchanges_.size() == 1 ? first_keeps_part : !entries.empty();
    // The entries by row (their smaller variable), each row by neighbour.
    std::vector<std::uint32_t> rank(nodes.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
    Rows rows{std::vector<std::uint32_t>(nodes.size() + 1, 0), std::vector<QuadEntry>(entries.size())};
    const auto row_and_neighbour = [&](const Entry& en) {
        return nodes[en.u].id <= nodes[en.v].id ? std::pair(en.u, en.v) : std::pair(en.v, en.u);
    };
    for (const Entry& en : entries) ++rows.start[rank[row_and_neighbour(en).first] + 1];
    for (std::size_t i = 0; i < nodes.size(); ++i) rows.start[i + 1] += rows.start[i];
    {
        std::vector<std::uint32_t> fill(rows.start.begin(), rows.start.end() - 1);
        for (const Entry& en : entries) {
            const auto [r, n] = row_and_neighbour(en);
            rows.entries[fill[rank[r]]++] = QuadEntry{nodes[n].id, en.coef};
        }
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
        std::sort(rows.entries.begin() + rows.start[i], rows.entries.begin() + rows.start[i + 1],
                  [](const QuadEntry& x, const QuadEntry& y) { return x.neighbour < y.neighbour; });
    const std::uint64_t size = order.empty() ? 0 : std::uint64_t{index_of(nodes[order.back()].id)} + 1;
    if (size > 0 && size <= 4 * (nodes.size() + entries.size()) + 64)
        return write_dense(e, offset, nodes, order, size, quadratic_present, rows);

    Expression out = Expression::empty(e.env());
    out.set_offset(offset);
    for (const std::uint32_t i : order) out.add_linear(nodes[i].id, nodes[i].coef);
    if (quadratic_present) {
        out.add_dense_quadratic(std::span<const double>(), 0);
        for (std::size_t i = 0; i < order.size(); ++i)
            for (std::uint32_t k = rows.start[i]; k < rows.start[i + 1]; ++k)
                out.push_quadratic_sorted(nodes[order[i]].id, rows.entries[k].neighbour, rows.entries[k].coef);
    }
    e.for_each_higher_order([&](std::span<const VarId> key, double c) { out.higher_order_entry(key) = 0.0 + c; });
    out.normalize();
    return out;
}

}  // namespace orvane
