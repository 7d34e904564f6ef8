#include "transformations/binary_spin_rewrite.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "core/constraint/constraint.hpp"
#include "core/expression/expression.hpp"
#include "core/model/model.hpp"
#include "core/panic.hpp"
#include "core/util/interrupt.hpp"
#include "transformations/binary_spin_walk.hpp"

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
    // The rewrite has no way to stop halfway; its products must not ask.
    const DeferInterrupts whole_rewrite;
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

namespace binary_spin_detail {
namespace {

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

    std::optional<ExpressionBox> run() {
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

    std::optional<ExpressionBox> write();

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

std::optional<ExpressionBox> Walk::write() {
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

}  // namespace
}  // namespace binary_spin_detail

std::optional<Expression> VariableExchange::apply_directly(const Expression& e) {
    if (exchanges_.empty()) return e;
    std::optional<ExpressionBox> out;
    if (targets_ascending_) out = binary_spin_detail::walk_in_target_order(e, exchanges_, link_, step_of_, node_of_);
    if (!out) out = binary_spin_detail::Walk(e, exchanges_, link_, step_of_, node_of_).run();
    if (!out) return std::nullopt;
    return std::move(**out);
}

}  // namespace orvane
