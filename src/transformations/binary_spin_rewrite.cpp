#include "transformations/binary_spin_rewrite.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "core/constraint/constraint.hpp"
#include "core/expression/expression.hpp"
#include "core/expression/restore.hpp"
#include "core/model/model.hpp"
#include "core/panic.hpp"
#include "core/util/packed_sort.hpp"

namespace orvane {

// What one substitution of target t by P = a·s + b does to an expression E
// (substitute.cpp): the result starts as 0.0 + E's constant; each linear
// slot but t is placed as 0.0 + its coefficient; t's slot adds P·c_t
// (constant += b·c_t, s gets 0.0 + a·c_t); each quadratic entry without t is
// placed unless it is zero; each entry (t, x) adds c·(P·x): x's coefficient
// += b·c and the new entry (s, x) = a·c; higher-order terms without t are
// placed as 0.0 + c, each term with t adds c times the product of its
// factors with P for t; t leaves. Every substitution rebuilds every
// expression, so after the first one no coefficient is -0.0, and a quadratic
// entry is zero only when the previous substitution made it so; otherwise a
// substitution changes only the terms of its own target, and the order of
// the higher-order terms only where a term of the target meets a term
// further down. The direct walk below therefore keeps one node per variable
// of E (a target's node becomes its replacement's), applies each
// substitution to the node and its terms in exchange order, and writes the
// expression out once, doing every floating-point operation of the
// one-by-one rewrite in the same order.

VariableExchange::VariableExchange(std::vector<Exchange> exchanges, ExchangeLink link, std::size_t slot_count)
    : exchanges_(std::move(exchanges)), link_(link), step_of_(slot_count, kNone), node_of_(slot_count, kNone) {
    for (std::size_t k = 0; k < exchanges_.size(); ++k) {
        const std::uint32_t t = index_of(exchanges_[k].target);
        if (t >= slot_count) panic_index("variable exchange: target slot", t, slot_count);
        step_of_[t] = static_cast<std::uint32_t>(k);
        if (k > 0 && !(exchanges_[k - 1].target < exchanges_[k].target)) targets_ascending_ = false;
    }
}

void VariableExchange::apply_to(Model& model) {
    model.objective = apply(*model.objective);
    for (std::size_t i = 0; i < model.constraints.size(); ++i) {
        ExpressionBox& lhs = model.constraints.at(i).lhs;
        lhs = apply(*lhs);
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

/// The restored expression out of its box, or nothing when it was refused.
std::optional<Expression> finished(ExpressionRestore&& out) {
    auto box = std::move(out).finish();
    if (!box) return std::nullopt;
    return std::move(**box);
}

constexpr std::uint32_t kNone = UINT32_MAX;

/// A variable of the expression; a target's node becomes its replacement's.
struct Node {
    VarId id;
    double coef;
};

struct Entry {
    std::uint32_t u;  ///< node
    std::uint32_t v;  ///< node
    double coef;
    bool alive;
};

/// A higher-order term: its factors as node indices (ascending, repeats
/// kept) and its place in the term order: terms are listed by label, compared
/// lexicographically; the terms that replace a term T at its place get T's
/// label followed by 0, 1, ...
struct Term {
    std::vector<std::uint32_t> factors;
    std::vector<std::uint32_t> label;
    double coef;
    bool alive;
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

struct FactorsHash {
    std::size_t operator()(const std::vector<std::uint32_t>& f) const noexcept {
        std::uint64_t h = 1469598103934665603ULL;
        for (const std::uint32_t x : f) h = (h ^ x) * 1099511628211ULL;
        return static_cast<std::size_t>(h);
    }
};

/// Quadratic entries as written out: those of the i-th row (the i-th node
/// in id order) at [start[i], start[i + 1]), by ascending neighbour.
struct Rows {
    std::vector<std::uint32_t> start;
    std::vector<QuadEntry> entries;
};

/// One direct walk over one expression (see the top of this file).
///
/// Each substitution S of target t (a rebuild of the whole expression) is
/// reproduced on the terms of t alone, plus what it does to every term:
/// the zero quadratic entries of the previous step go, and the quadratic
/// part is present afterwards when S placed or created an entry. The steps
/// between two targets of the expression only rebuild; two of them in a row
/// reach the state any more would.
class Walk {
public:
    Walk(const Expression& e, std::span<const Exchange> exchanges, ExchangeLink link,
         const std::vector<std::uint32_t>& step_of, std::vector<std::uint32_t>& node_of)
        : e_(e), exchanges_(exchanges), link_(link), step_of_(step_of), node_of_(node_of) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk() {
        for (const VarId id : touched_) node_of_[index_of(id)] = kNone;
    }

    std::optional<Expression> run() {
        if (!load()) return std::nullopt;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;  // (exchange, node)
        for (std::uint32_t i = 0; i < nodes_.size(); ++i)
            if (pending_[i]) steps.emplace_back(step_of_[index_of(nodes_[i].id)], i);
        std::sort(steps.begin(), steps.end());
        std::size_t next = 0;
        for (const auto& [k, u] : steps) {
            rebuild(std::min<std::size_t>(k - next, 2));
            if (!step(k, u)) return std::nullopt;
            next = std::size_t{k} + 1;
        }
        rebuild(std::min<std::size_t>(exchanges_.size() - next, 2));
        return write();
    }

private:
    [[nodiscard]] std::uint32_t node(VarId id) const {
        return index_of(id) < node_of_.size() ? node_of_[index_of(id)] : kNone;
    }

    bool load() {
        offset_ = 0.0 + e_.offset();
        bool ok = std::isfinite(offset_);
        nodes_.reserve(e_.num_variables());
        e_.for_each_linear([&](VarId id, double c) {
            ok = ok && std::isfinite(c) && index_of(id) < node_of_.size();
            nodes_.push_back(Node{id, 0.0 + c});
        });
        if (!ok) return false;
        pending_.resize(nodes_.size());
        touched_.reserve(nodes_.size());
        for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
            node_of_[index_of(nodes_[i].id)] = i;
            touched_.push_back(nodes_[i].id);
            pending_[i] = step_of_[index_of(nodes_[i].id)] != kNone;
        }

        e_.for_each_quadratic([&](VarId r, VarId n, double c) {
            const std::uint32_t u = node(r);
            const std::uint32_t v = node(n);
            ok = ok && std::isfinite(c) && u != kNone && v != kNone && !(u == v && pending_[u]);
            if (!ok) return;
            if (c == 0.0) zeros_.push_back(static_cast<std::uint32_t>(entries_.size()));
            entries_.push_back(Entry{u, v, c, true});
        });
        live_entries_ = entries_.size();
        if (!ok) return false;

        bool held = false;
        e_.for_each_higher_order([&](std::span<const VarId> key, double c) {
            ok = ok && std::isfinite(c);
            for (const VarId k : key) {
                const std::uint32_t n = node(k);
                ok = ok && n != kNone;
                held = held || (n != kNone && pending_[n]);
            }
        });
        if (!ok) return false;
        if (held) load_terms();

        // The entries of each target, by node.
        held_first_.assign(nodes_.size() + 1, 0);
        for (const Entry& en : entries_) {
            if (pending_[en.u]) ++held_first_[en.u + 1];
            if (en.v != en.u && pending_[en.v]) ++held_first_[en.v + 1];
        }
        for (std::size_t i = 0; i < nodes_.size(); ++i) held_first_[i + 1] += held_first_[i];
        held_.resize(held_first_.back());
        std::vector<std::uint32_t> fill(held_first_.begin(), held_first_.end() - 1);
        for (std::uint32_t k = 0; k < entries_.size(); ++k) {
            const Entry& en = entries_[k];
            if (pending_[en.u]) held_[fill[en.u]++] = k;
            if (en.v != en.u && pending_[en.v]) held_[fill[en.v]++] = k;
        }
        return true;
    }

    /// The higher-order terms as Terms, with the lookups their changes need.
    void load_terms() {
        with_terms_ = true;
        e_.for_each_higher_order([&](std::span<const VarId> key, double c) {
            Term t{{}, {static_cast<std::uint32_t>(terms_.size())}, 0.0 + c, true};
            for (const VarId k : key) t.factors.push_back(node(k));
            std::sort(t.factors.begin(), t.factors.end());
            terms_.push_back(std::move(t));
        });
        terms_of_.resize(nodes_.size());
        for (std::uint32_t i = 0; i < terms_.size(); ++i) {
            term_index_.insert_or_assign(terms_[i].factors, i);
            note_term(i);
        }
        entry_of_.reserve(entries_.size());
        for (std::uint32_t k = 0; k < entries_.size(); ++k) entry_of_.insert_or_assign(pair_key(entries_[k].u, entries_[k].v), k);
        extra_held_.resize(nodes_.size());
    }

    void note_term(std::uint32_t i) {
        std::uint32_t last = kNone;
        for (const std::uint32_t f : terms_[i].factors) {
            if (f != last && pending_[f]) terms_of_[f].push_back(i);
            last = f;
        }
    }

    static std::uint64_t pair_key(std::uint32_t u, std::uint32_t v) {
        if (u > v) std::swap(u, v);
        return std::uint64_t{u} << 32 | v;
    }

    /// Steps of targets the expression does not hold: each drops the zero
    /// quadratic entries and keeps the part when it had any entry.
    void rebuild(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            quadratic_present_ = live_entries_ > 0;
            drop_zero_entries();
        }
    }

    void drop_zero_entries() {
        for (const std::uint32_t k : zeros_) {
            if (!entries_[k].alive) continue;
            entries_[k].alive = false;
            --live_entries_;
        }
        zeros_.clear();
    }

    template <class F>
    void for_each_held(std::uint32_t u, F&& f) {
        for (std::uint32_t h = held_first_[u]; h < held_first_[u + 1]; ++h) f(held_[h]);
        if (with_terms_)
            for (const std::uint32_t k : extra_held_[u]) f(k);
    }

    /// The substitution of exchange k on node u; false when it leaves what
    /// the walk reproduces.
    bool step(std::uint32_t k, std::uint32_t u) {
        const double a = link_.coef;
        const double b = link_.constant;
        // Whether the rebuild places an entry without the target (zero ones
        // included) or creates one from an entry of the target.
        std::size_t held_alive = 0;
        bool held_nonzero = false;
        for_each_held(u, [&](std::uint32_t h) {
            if (!entries_[h].alive) return;
            ++held_alive;
            held_nonzero = held_nonzero || entries_[h].coef != 0.0;
        });
        bool present = live_entries_ > held_alive || held_nonzero;
        drop_zero_entries();

        const VarId target = nodes_[u].id;
        const VarId replacement = exchanges_[k].replacement;
        const double ct = nodes_[u].coef;
        offset_ += b * ct;
        nodes_[u] = Node{replacement, 0.0 + a * ct};
        pending_[u] = false;
        node_of_[index_of(target)] = kNone;
        node_of_[index_of(replacement)] = u;
        touched_.push_back(replacement);
        bool ok = std::isfinite(offset_) && std::isfinite(nodes_[u].coef);

        for_each_held(u, [&](std::uint32_t h) {
            Entry& en = entries_[h];
            if (!en.alive) return;
            Node& other = nodes_[en.u == u ? en.v : en.u];
            other.coef += b * en.coef;
            en.coef *= a;
            ok = ok && en.coef != 0.0 && std::isfinite(en.coef) && std::isfinite(other.coef);
        });
        if (!ok) return false;
        if (with_terms_ && !expand_terms(u, target, replacement, present)) return false;
        quadratic_present_ = present;
        return true;
    }

    /// The higher-order phase of a step: every term of the target, in term
    /// order, replaced by the terms of c·(product with P for the target)
    /// added the way Expression::substitute adds them.
    bool expand_terms(std::uint32_t u, VarId target, VarId replacement, bool& present) {
        std::vector<std::uint32_t> list = std::move(terms_of_[u]);
        terms_of_[u].clear();
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        std::erase_if(list, [&](std::uint32_t i) { return !terms_[i].alive; });
        std::sort(list.begin(), list.end(),
                  [&](std::uint32_t x, std::uint32_t y) { return terms_[x].label < terms_[y].label; });
        const EnvHandle& env = e_.env();
        const Expression p = Expression::from_term_with_offset(env, replacement, link_.coef, link_.constant);
        std::vector<std::uint32_t> touched_entries;
        for (const std::uint32_t ti : list) {
            terms_[ti].alive = false;
            term_index_.erase(terms_[ti].factors);
            const double c = terms_[ti].coef;
            if (c == 0.0) continue;  // every product is zero and pruned
            // The factors in the order the expression lists them: by id, the
            // target by its own.
            std::vector<VarId> key;
            for (const std::uint32_t f : terms_[ti].factors) key.push_back(f == u ? target : nodes_[f].id);
            std::sort(key.begin(), key.end());
            Expression term = Expression::empty(env);
            term.set_offset(c);
            for (const VarId f : key) {
                auto next = f == target ? Expression::mul(term, p) : Expression::mul_variable(term, VarRef{env, f});
                if (!next) return false;
                term = std::move(*next);
            }
            const std::vector<std::uint32_t> place = terms_[ti].label;  // terms_ grows below
            if (!add_term(term, place, touched_entries, present)) return false;
        }
        for (const std::uint32_t h : touched_entries)
            if (entries_[h].alive && entries_[h].coef == 0.0) zeros_.push_back(h);
        return true;
    }

    /// Expression::add_assign of `term` into the walk's state.
    bool add_term(const Expression& term, const std::vector<std::uint32_t>& place,
                  std::vector<std::uint32_t>& touched_entries, bool& present) {
        bool ok = true;
        offset_ += term.offset();
        term.for_each_linear_nonzero([&](VarId id, double) { ok = ok && term.is_active(id); });
        term.for_each_linear([&](VarId id, double v) {
            const std::uint32_t n = node(id);
            ok = ok && n != kNone && std::isfinite(v);
            if (ok) nodes_[n].coef += v;
        });
        if (!ok) return false;
        term.for_each_quadratic([&](VarId r, VarId n, double c) {
            present = true;
            const std::uint32_t x = node(r);
            const std::uint32_t y = node(n);
            ok = ok && x != kNone && y != kNone && std::isfinite(c);
            if (!ok) return;
            if (x == y) {
                // A target's slot holds its replacement's type by now.
                ok = !pending_[x];
                if (!ok) return;
                const Vtype type = vtype_of(e_.env(), index_of(r));
                if (type == Vtype::Spin) {
                    offset_ += c;
                    return;
                }
                if (type == Vtype::Binary) {
                    nodes_[x].coef += c;
                    return;
                }
            }
            if (c == 0.0) return;
            const auto found = entry_of_.find(pair_key(x, y));
            if (found != entry_of_.end() && entries_[found->second].alive) {
                entries_[found->second].coef += c;
                touched_entries.push_back(found->second);
                return;
            }
            const auto k = static_cast<std::uint32_t>(entries_.size());
            entries_.push_back(Entry{x, y, 0.0 + c, true});
            ++live_entries_;
            entry_of_.insert_or_assign(pair_key(x, y), k);
            if (pending_[x]) extra_held_[x].push_back(k);
            if (y != x && pending_[y]) extra_held_[y].push_back(k);
        });
        if (!ok) return false;
        std::uint32_t placed = 0;
        term.for_each_higher_order([&](std::span<const VarId> key, double c) {
            std::vector<std::uint32_t> factors;
            for (const VarId k : key) {
                factors.push_back(node(k));
                ok = ok && factors.back() != kNone;
            }
            ok = ok && std::isfinite(c);
            if (!ok) return;
            std::sort(factors.begin(), factors.end());
            std::vector<std::uint32_t> label = place;
            label.push_back(placed);
            const auto found = term_index_.find(factors);
            if (found != term_index_.end()) {
                Term& t = terms_[found->second];
                // A term further down is placed here, where the sum meets it first.
                if (place < t.label) {
                    t.label = std::move(label);
                    ++placed;
                }
                t.coef += c;
                return;
            }
            const auto i = static_cast<std::uint32_t>(terms_.size());
            terms_.push_back(Term{std::move(factors), std::move(label), 0.0 + c, true});
            ++placed;
            term_index_.insert_or_assign(terms_[i].factors, i);
            note_term(i);
        });
        return ok;
    }

    std::optional<Expression> write();

    const Expression& e_;
    std::span<const Exchange> exchanges_;
    ExchangeLink link_;
    const std::vector<std::uint32_t>& step_of_;
    std::vector<std::uint32_t>& node_of_;
    std::vector<VarId> touched_;  ///< every slot of node_of_ set

    double offset_ = 0.0;
    std::vector<Node> nodes_;
    std::vector<std::uint8_t> pending_;  ///< by node: a target not yet substituted

    std::vector<Entry> entries_;
    std::size_t live_entries_ = 0;
    std::vector<std::uint32_t> zeros_;  ///< live entries that are 0.0: the next rebuild drops them
    std::vector<std::uint32_t> held_first_;
    std::vector<std::uint32_t> held_;
    bool quadratic_present_ = false;

    // Only when a higher-order term holds a target:
    bool with_terms_ = false;
    std::vector<Term> terms_;
    std::unordered_map<std::vector<std::uint32_t>, std::uint32_t, FactorsHash> term_index_;
    std::vector<std::vector<std::uint32_t>> terms_of_;    ///< by target node
    std::unordered_map<std::uint64_t, std::uint32_t> entry_of_;
    std::vector<std::vector<std::uint32_t>> extra_held_;  ///< entries made after loading, by target node
};

/// The result: the constant, the nodes (ids and coefficients) listed in
/// `order` (ascending ids), their quadratic rows and the higher-order terms.
/// for_each_row(put) calls put(k, entries) with the row of the k-th node of
/// `order`, ascending neighbours, for every k in order (empty rows may be
/// left out). Through the dense arrays of the decoder's path when the size
/// is not far above the number of terms (O(size + terms)), else term by term.
/// Whether a result of `size` slots holding `items` terms is written through
/// dense arrays (O(size)) rather than term by term.
bool dense_enough(std::uint64_t size, std::size_t items) { return size > 0 && size <= 4 * items + 64; }

template <class RowVisit, class TermVisit>
std::optional<Expression> write_out(const EnvHandle& env, double offset, const std::vector<Node>& nodes,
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
        return finished(std::move(out));
    }

    Expression out = Expression::empty(env);
    out.set_offset(offset);
    for (const std::uint32_t i : order) out.add_linear(nodes[i].id, nodes[i].coef);
    if (quadratic_present) {
        out.add_dense_quadratic(std::span<const double>(), 0);
        for_each_row([&](std::size_t k, std::span<const QuadEntry> entries) {
            for (const QuadEntry& q : entries) out.push_quadratic_sorted(nodes[order[k]].id, q.neighbour, q.coef);
        });
    }
    for_each_term([&](std::span<const VarId> k, double c) { out.higher_order_entry(k) = c; });
    out.normalize();
    return out;
}

std::optional<Expression> Walk::write() {
    const std::vector<std::uint32_t> order = order_by_id(nodes_.size(), [&](std::size_t i) { return nodes_[i].id; });
    for (std::size_t i = 1; i < order.size(); ++i)
        if (nodes_[order[i - 1]].id == nodes_[order[i]].id) return std::nullopt;

    // The live entries by row (their smaller variable), each row by neighbour.
    std::vector<std::uint32_t> rank(nodes_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
    const auto row_and_neighbour = [&](const Entry& en) {
        return nodes_[en.u].id <= nodes_[en.v].id ? std::pair(en.u, en.v) : std::pair(en.v, en.u);
    };
    Rows rows{std::vector<std::uint32_t>(nodes_.size() + 1, 0), std::vector<QuadEntry>(live_entries_)};
    for (const Entry& en : entries_)
        if (en.alive) ++rows.start[rank[row_and_neighbour(en).first] + 1];
    for (std::size_t i = 0; i < nodes_.size(); ++i) rows.start[i + 1] += rows.start[i];
    {
        std::vector<std::uint32_t> fill(rows.start.begin(), rows.start.end() - 1);
        for (const Entry& en : entries_) {
            if (!en.alive) continue;
            const auto [r, n] = row_and_neighbour(en);
            rows.entries[fill[rank[r]]++] = QuadEntry{nodes_[n].id, en.coef};
        }
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        std::sort(rows.entries.begin() + rows.start[i], rows.entries.begin() + rows.start[i + 1],
                  [](const QuadEntry& x, const QuadEntry& y) { return x.neighbour < y.neighbour; });

    // Higher-order terms: as loaded, or the live Terms by label.
    std::vector<std::uint32_t> term_order;
    if (with_terms_) {
        for (std::uint32_t i = 0; i < terms_.size(); ++i)
            if (terms_[i].alive) term_order.push_back(i);
        std::sort(term_order.begin(), term_order.end(),
                  [&](std::uint32_t x, std::uint32_t y) { return terms_[x].label < terms_[y].label; });
    }
    const std::size_t term_count = with_terms_ ? term_order.size() : e_.higher_order_count();
    std::vector<VarId> key;
    const auto for_each_term = [&](auto&& put) {
        if (!with_terms_) {
            e_.for_each_higher_order([&](std::span<const VarId> k, double c) { put(k, 0.0 + c); });
            return;
        }
        for (const std::uint32_t i : term_order) {
            key.clear();
            for (const std::uint32_t f : terms_[i].factors) key.push_back(nodes_[f].id);
            std::sort(key.begin(), key.end());
            put(std::span<const VarId>(key), terms_[i].coef);
        }
    };

    const auto for_each_row = [&](auto&& put) {
        for (std::size_t i = 0; i < order.size(); ++i)
            put(i, std::span<const QuadEntry>(rows.entries.data() + rows.start[i], rows.start[i + 1] - rows.start[i]));
    };
    return write_out(e_.env(), offset_, nodes_, order, quadratic_present_, rows.entries.size(), for_each_row,
                     term_count, for_each_term);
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

    std::optional<Expression> run() {
        if (e_.has_higher_order() || !load()) return std::nullopt;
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
        nodes_.reserve(e_.num_variables());
        e_.for_each_linear([&](VarId id, double c) {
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
        e_.for_each_quadratic_row([&](VarId r, std::span<const QuadEntry> entries) {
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
        double offset = 0.0 + e_.offset();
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
    [[gnu::noinline]] std::optional<Expression> write(const NodeOf node) {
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
        std::optional<Expression> written;
        if (dense_enough(size, nodes_.size() + entry_count_)) {
            // Each row is written where the result keeps it.
            std::vector<double> linear(size, 0.0);
            std::vector<std::uint8_t> active(size, 0);
            for (const NodeState& s : nodes_) {
                linear[index_of(s.new_id)] = s.coef;
                active[index_of(s.new_id)] = 1;
            }
            ExpressionRestore out(e_.env(), offset_, linear, active, nodes_.size());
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
            written = finished(std::move(out));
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
            written = write_out(e_.env(), offset_, renamed, order, entry_count_ > 0, entry_count_, for_each_row, 0,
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


std::optional<Expression> VariableExchange::apply_directly(const Expression& e) {
    if (exchanges_.empty()) return e;
    if (targets_ascending_)
        if (auto out = OrderedWalk(e, exchanges_, link_, step_of_, node_of_).run()) return out;
    return Walk(e, exchanges_, link_, step_of_, node_of_).run();
}

}  // namespace orvane
