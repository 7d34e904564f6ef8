// A randomized comparison of the expression core with a plain dense model
// written below (dense coefficient and flag arrays, one row vector per slot,
// higher-order terms in a list), which is how an expression is documented to behave.
#include "expression_support.hpp"

namespace {

using namespace expression_support;

// ---------------------------------------------------------------------------
// Randomized comparison with the dense model

/// The dense form of an expression, written out plainly: dense arrays, one row per slot.
struct Dense {
    EnvHandle env;
    double offset = 0.0;
    std::vector<double> linear;
    std::vector<std::uint8_t> active;
    // Equals the number of set flags in active, so code that changes a flag has to adjust it too.
    std::uint64_t nv = 0;
    // Presence is a state of its own: it can be true while the rows are empty, and mismatch
    // compares it. While it is true, rows has one element per slot.
    bool has_q = false;
    // Row r holds (coefficient, k) pairs with k >= r in ascending k, so a product is stored once,
    // under its smaller index.
    std::vector<std::vector<std::pair<double, std::uint32_t>>> rows;
    bool has_h = false;
    // Keys are sorted index lists with repeats and at least three indices; shorter products are
    // stored elsewhere. New keys go to the end, and mismatch compares the list in that order.
    std::vector<std::pair<std::vector<std::uint32_t>, double>> ho;

    Vtype type(std::uint32_t i) const { return orvane::vtype_of(env, i); }
    std::size_t size() const { return linear.size(); }

    void grow(std::size_t n) {
        while (linear.size() < n) {
            linear.push_back(0.0);
            active.push_back(0);
            // Keeps one row per slot once the quadratic part exists; without it, rows stays empty
            // until ensure_q creates them together.
            if (has_q) rows.emplace_back();
        }
    }
    void activate(std::uint32_t i) {
        grow(std::size_t{i} + 1);
        // Repeated activation must not count a variable twice.
        if (!active[i]) {
            active[i] = 1;
            ++nv;
        }
    }
    void ensure_q() {
        if (!has_q) {
            has_q = true;
            rows.assign(size(), {});
        }
    }
    // Finds the coefficient of a product in either index order, inserting 0.0 at its sorted place
    // if it is absent. The reference goes stale once the row gets another insertion.
    double& entry(std::uint32_t i, std::uint32_t j) {
        const std::uint32_t r = std::min(i, j), k = std::max(i, j);
        auto& row = rows.at(r);
        auto it = std::lower_bound(row.begin(), row.end(), k, [](const auto& e, std::uint32_t v) { return e.second < v; });
        if (it == row.end() || it->second != k) it = row.insert(it, {0.0, k});
        return it->first;
    }
    void add_quadratic(std::uint32_t i, std::uint32_t j, double c) {
        // Activation and the presence of the quadratic part come before the reductions and the
        // zero test, so a product that stores nothing still has these effects.
        activate(i);
        activate(j);
        ensure_q();
        const Vtype t = type(i);
        // A spin is -1 or 1, so its square is the constant 1.
        if (i == j && t == Vtype::Spin) {
            offset += c;
            return;
        }
        if (i == j && t == Vtype::Binary) {
            linear[i] += c;
            return;
        }
        // A zero creates no entry here, unlike in push_sorted. The test also catches -0.0, while
        // NaN passes it and is stored.
        if (c == 0.0) return;
        entry(i, j) += c;
    }
    // Sorting a copy of the key makes the factor order irrelevant. The reference is good until
    // another key is appended.
    double& ho_entry(std::vector<std::uint32_t> key) {
        std::sort(key.begin(), key.end());
        for (auto& [k, c] : ho)
            if (k == key) return c;
        ho.emplace_back(key, 0.0);
        return ho.back().second;
    }
    void add_product_term(const std::vector<std::uint32_t>& list, double c) {
        // Variables become active even if the reduction below removes them, as with a spin that
        // appears twice.
        for (const auto i : list) activate(i);
        has_h = true;
        // The map visits indices in ascending order, so the reduced list comes out sorted.
        std::map<std::uint32_t, int> counts;
        for (const auto i : list) ++counts[i];
        std::vector<std::uint32_t> r;
        for (const auto& [i, n] : counts) {
            const Vtype t = type(i);
            // Powers of a binary collapse to one factor and pairs of a spin cancel; other types
            // keep their count. With b binary and s spin, b*b*s*s*s becomes b*s.
            const int emit = t == Vtype::Binary ? 1 : t == Vtype::Spin ? n % 2 : n;
            for (int k = 0; k < emit; ++k) r.push_back(i);
        }
        if (r.empty()) offset += c;
        else if (r.size() == 1) linear[r[0]] += c;
        else if (r.size() == 2) add_quadratic(r[0], r[1], c);
        else ho_entry(r) += c;
    }
    // Drops stored zeros, then clears a presence flag when nothing is left under it. Linear slots
    // and their flags are untouched, and NaN survives because it does not equal zero.
    void prune() {
        if (has_q) {
            bool any = false;
            for (auto& row : rows) {
                std::erase_if(row, [](const auto& e) { return e.first == 0.0; });
                any = any || !row.empty();
            }
            if (!any) {
                has_q = false;
                rows.clear();
            }
        }
        if (has_h) {
            std::erase_if(ho, [](const auto& t) { return t.second == 0.0; });
            if (ho.empty()) has_h = false;
        }
    }
    // Appends without searching, so the caller must supply ascending neighbours within a row and
    // no duplicates. A zero is stored as it comes.
    void push_sorted(std::uint32_t i, std::uint32_t j, double c) {
        activate(i);
        activate(j);
        ensure_q();
        const Vtype t = type(i);
        if (i == j && t == Vtype::Binary) linear[i] += c;
        else if (i == j && t == Vtype::Spin) offset += c;
        else rows[std::min(i, j)].emplace_back(c, std::max(i, j));
    }
    void add_dense(const std::vector<double>& m, std::uint32_t n) {
        ensure_q();
        // Decided once, before the first term is added. Testing again inside the loop would switch
        // to searching after the first entry and lose the stored zero squares.
        bool append = !has_h || ho.empty();
        for (const auto& row : rows) append = append && row.empty();
        for (std::uint32_t e = 0; e < n; ++e)
            for (std::uint32_t s = e; s < n; ++s) {
                // A pair's two mirrored cells are summed, so the loops need just the upper
                // triangle, and within a row s rises as appending requires.
                const double x = s == e ? m[e * n + e] : m[e * n + s] + m[s * n + e];
                // A zero off the diagonal is skipped, but a zero on it goes on. That way the
                // variables below n become active even for a matrix of zeros.
                if (s != e && x == 0.0) continue;
                if (append) push_sorted(e, s, x);
                else add_quadratic(e, s, x);
            }
    }
    // Lists entries by row, then by neighbour. Callers add them up in this order, and rounding
    // depends on it.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> quad_items() const {
        std::vector<std::tuple<std::uint32_t, std::uint32_t, double>> out;
        for (std::uint32_t r = 0; r < rows.size(); ++r)
            for (const auto& [c, k] : rows[r]) out.emplace_back(r, k, c);
        return out;
    }
    // Active variables with coefficient 0.0 are included, so mul activates them in the product as
    // well.
    std::vector<std::pair<std::uint32_t, double>> lin_items() const {
        std::vector<std::pair<std::uint32_t, double>> out;
        for (std::uint32_t i = 0; i < size(); ++i)
            if (active[i]) out.emplace_back(i, linear[i]);
        return out;
    }

    static Dense add(const Dense& a, const Dense& b, bool negate) {
        Dense r = a;
        if (r.size() < b.size()) r.grow(b.size());
        r.offset = negate ? r.offset - b.offset : r.offset + b.offset;
        // A slot active on one side still gets the other side's zero added. This can change a sign
        // bit: -0.0 + 0.0 is 0.0, and mismatch compares bits.
        for (std::uint32_t i = 0; i < b.size(); ++i)
            if (r.active[i] || b.active[i]) {
                r.activate(i);
                r.linear[i] += negate ? -b.linear[i] : b.linear[i];
            }
        if (b.has_q)
            for (const auto& [i, j, c] : b.quad_items()) r.add_quadratic(i, j, negate ? -c : c);
        if (b.has_h)
            for (const auto& [k, c] : b.ho) {
                // Set inside the loop, so an operand that has the part but no terms in it does not
                // pass the flag on. The keys are already reduced and need no second reduction.
                r.has_h = true;
                r.ho_entry(k) += negate ? -c : c;
            }
        return r;
    }
    static Dense neg(const Dense& a) {
        Dense r = a;
        r.offset = -r.offset;
        // Inactive slots are negated too, so their 0.0 becomes -0.0. Nothing is pruned, and stored
        // zeros stay.
        for (double& v : r.linear) v = -v;
        for (auto& row : r.rows)
            for (auto& e : row) e.first = -e.first;
        for (auto& t : r.ho) t.second = -t.second;
        return r;
    }
    void scale_assign(double x) {
        offset = offset * x;
        for (double& v : linear) v = v * x;
        for (auto& row : rows)
            for (auto& e : row) e.first = e.first * x;
        for (auto& t : ho) t.second = t.second * x;
        // A factor of zero, or an underflow, can leave stored zeros, which are removed here. The
        // variables stay active.
        prune();
    }
    static Dense mul_variable(const Dense& a, std::uint32_t f) {
        Dense r{a.env};
        r.linear.assign(a.size(), 0.0);
        r.active = a.active;
        r.nv = a.nv;
        r.activate(f);
        // The constant times the variable is a linear term. For a binary variable f, (2*f + 3)*f
        // gives 3 here and 2 from the loop below, so 5*f.
        r.linear[f] += a.offset;
        // Reads the flags of r, so f takes part even if it was inactive in a, provided its slot
        // existed there.
        for (std::uint32_t i = 0; i < a.size(); ++i)
            if (r.active[i]) r.add_quadratic(i, f, a.linear[i]);
        if (a.has_q) {
            r.ensure_q();
            for (const auto& [i, j, c] : a.quad_items()) r.add_product_term({i, j, f}, c);
        }
        if (a.has_h) {
            r.has_h = true;
            for (const auto& [k, c] : a.ho) {
                std::vector<std::uint32_t> l{f};
                l.insert(l.end(), k.begin(), k.end());
                r.add_product_term(l, c);
            }
        }
        r.prune();
        return r;
    }
    // Taking a by value leaves the caller's key unchanged, which matters since keys are passed
    // straight from the term lists.
    static std::vector<std::uint32_t> cat(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // Multiplies part by part and sums into r. The order of the blocks is part of the result: it
    // decides both rounding and the order in which new higher-order keys are appended.
    static Dense mul(const Dense& a, const Dense& b) {
        Dense r{a.env};
        const auto al = a.lin_items(), bl = b.lin_items();
        const auto aq = a.quad_items(), bq = b.quad_items();
        // Adding to 0.0 instead of assigning turns a product of -0.0 into 0.0.
        r.offset += a.offset * b.offset;
        for (const auto& [j, v] : bl) {
            r.activate(j);
            r.linear[j] += v * a.offset;
        }
        for (const auto& [i, v] : al) {
            r.activate(i);
            r.linear[i] += v * b.offset;
        }
        // A pair of different variables can come up in both orders and sums into one entry: (x +
        // y)*(x + y) meets x*y twice and gives 2*x*y. Equal indices are reduced by type.
        for (const auto& [i, ai] : al)
            for (const auto& [j, bj] : bl) r.add_quadratic(i, j, ai * bj);
        if (a.has_q) {
            for (const auto& [i, j, c] : aq) r.add_quadratic(i, j, c * b.offset);
            for (const auto& [k, bk] : bl)
                for (const auto& [i, j, c] : aq) r.add_product_term({i, j, k}, c * bk);
            if (b.has_q)
                for (const auto& [i, j, c] : aq)
                    for (const auto& [k, l, d] : bq) r.add_product_term({i, j, k, l}, c * d);
            if (b.has_h)
                for (const auto& [key, kc] : b.ho)
                    for (const auto& [i, j, c] : aq) r.add_product_term(cat(key, {i, j}), c * kc);
        }
        if (b.has_q) {
            // The products of two quadratic parts were handled above, so this block leaves them
            // out; doing them again would double them.
            for (const auto& [k, l, d] : bq) r.add_quadratic(k, l, d * a.offset);
            for (const auto& [i, ai] : al)
                for (const auto& [k, l, d] : bq) r.add_product_term({k, l, i}, d * ai);
            if (a.has_h)
                for (const auto& [key, kc] : a.ho)
                    for (const auto& [k, l, d] : bq) r.add_product_term(cat(key, {k, l}), d * kc);
        }
        if (a.has_h) {
            for (const auto& [key, kc] : a.ho) {
                r.has_h = true;
                // The key is already reduced and goes straight to its entry. With an offset of
                // zero this still stores a term, which the final prune removes.
                r.ho_entry(key) += kc * b.offset;
            }
            for (const auto& [key, kc] : a.ho)
                for (const auto& [j, bj] : bl) r.add_product_term(cat(key, {j}), bj * kc);
            if (b.has_h)
                for (const auto& [key, kc] : a.ho)
                    for (const auto& [lkey, lc] : b.ho) r.add_product_term(cat(key, lkey), kc * lc);
        }
        if (b.has_h) {
            for (const auto& [key, lc] : b.ho) {
                r.has_h = true;
                r.ho_entry(key) += lc * a.offset;
            }
            for (const auto& [key, lc] : b.ho)
                for (const auto& [i, ai] : al) r.add_product_term(cat(key, {i}), ai * lc);
        }
        r.prune();
        return r;
    }
    std::vector<Term> components() const {
        std::vector<Term> out;
        if (offset != 0.0) out.push_back({{}, offset});
        // The flag need not be tested, because an inactive slot holds a zero and is left out
        // anyway.
        for (std::uint32_t i = 0; i < size(); ++i)
            if (linear[i] != 0.0) out.push_back({{i}, linear[i]});
        for (const auto& [i, j, c] : quad_items())
            if (c != 0.0) out.push_back({{i, j}, c});
        for (const auto& [k, c] : ho)
            if (c != 0.0) out.push_back({k, c});
        return out;
    }
    // Goes by nonzero terms and not by flags: a variable active with 0.0 does not count as
    // contained.
    bool contains(std::uint32_t v) const {
        for (const Term& t : components())
            if (std::find(t.indices.begin(), t.indices.end(), v) != t.indices.end()) return true;
        return false;
    }
    // Rebuilds e term by term into an empty result. Terms without t are copied, and in the others
    // t is multiplied out as p before the term is added.
    static Dense substitute(const Dense& e, std::uint32_t t, const Dense& p) {
        Dense r{e.env};
        // The sum with 0.0 clears the sign of an offset of -0.0.
        r.offset = 0.0 + e.offset;
        for (const auto& [i, c] : e.lin_items()) {
            if (i == t) {
                Dense s = p;
                s.scale_assign(c);
                r = add(r, s, false);
            } else {
                r.activate(i);
                r.linear[i] += c;
            }
        }
        for (const auto& [i, j, c] : e.quad_items()) {
            if (i != t && j != t) {
                r.add_quadratic(i, j, c);
                continue;
            }
            // A square of t becomes p*p; otherwise p is multiplied by the partner variable. The
            // coefficient is applied afterwards, which fixes how the result rounds.
            Dense term = i == t && j == t ? mul(p, p) : mul_variable(p, i == t ? j : i);
            term.scale_assign(c);
            r = add(r, term, false);
        }
        for (const auto& [key, c] : e.ho) {
            if (std::find(key.begin(), key.end(), t) == key.end()) {
                r.add_product_term(key, c);
                continue;
            }
            // Starts from the coefficient and multiplies factor by factor in key order. For
            // 4*x0*x1*x2 with x1 replaced by 5 this goes 4, 4*x0, 20*x0, 20*x0*x2.
            Dense term{e.env};
            term.offset = c;
            for (const auto k : key) term = k == t ? mul(term, p) : mul_variable(term, k);
            r = add(r, term, false);
        }
        // The target's slot is cleared unless the replacement brings the variable back with a
        // nonzero term.
        if (!p.contains(t)) {
            const std::size_t k = r.size();
            // As the last slot it is cut off, together with its row. Just one slot goes, even if
            // those below it are inactive too.
            if (std::size_t{t} + 1 == k) {
                r.linear.pop_back();
                // The flag must be read before it is popped, or the count would follow the slot
                // below.
                if (r.active.back()) --r.nv;
                r.active.pop_back();
                if (r.has_q) r.rows.resize(t);
            } else if (t + 1 < k) {
                // Higher slots keep their indices, so a slot in the middle is only switched off. A
                // target beyond the end needs no clearing.
                if (r.active[t]) --r.nv;
                r.active[t] = 0;
                r.linear[t] = 0.0;
            }
        }
        return r;
    }
    std::size_t degree() const {
        std::size_t d = 0;
        for (const double v : linear)
            if (v != 0.0) d = 1;
        if (has_q)
            for (const auto& row : rows)
                if (!row.empty()) d = 2;
        if (has_h && !ho.empty()) {
            // Starting again from 0 loses nothing, because stored keys have at least three
            // indices.
            d = 0;
            for (const auto& [k, c] : ho) d = std::max(d, k.size());
        }
        return d;
    }
    double evaluate(const std::vector<double>& values) const {
        double result = offset;
        for (std::uint32_t i = 0; i < size(); ++i)
            if (active[i]) result = result + linear[i] * values[i];
        // The grouping is fixed, coefficient times higher variable and then times the lower one,
        // because run_random compares the result bit by bit.
        for (const auto& [i, j, c] : quad_items()) result = result + (c * values[j]) * values[i];
        for (const auto& [k, c] : ho) {
            double p = 1.0;
            for (const auto i : k) p = p * values[i];
            result = result + c * p;
        }
        return result;
    }
    static bool is_equal(const Dense& a, const Dense& b) {
        // Writing a comparison as a negated == makes NaN unequal to everything, itself included,
        // while 0.0 and -0.0 count as equal. Active variables are compared by number, not by flag.
        if (!(a.offset == b.offset) || a.nv != b.nv || a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(a.linear[i] == b.linear[i])) return false;
        if (a.has_q != b.has_q) return false;
        // An absent entry reads as 0.0, so it equals an entry stored with zero.
        const auto coef = [](const Dense& d, std::uint32_t i, std::uint32_t j) {
            for (const auto& [c, k] : d.rows[i])
                if (k == j) return c;
            return 0.0;
        };
        if (a.has_q)
            for (std::uint32_t i = 0; i < a.size(); ++i)
                for (std::uint32_t j = i; j < a.size(); ++j)
                    if (!(coef(a, i, j) == coef(b, i, j))) return false;
        if (a.has_h != b.has_h) return false;
        const auto find = [](const Dense& d, const std::vector<std::uint32_t>& k) {
            for (const auto& [key, c] : d.ho)
                if (key == k) return c;
            return 0.0;
        };
        // Both directions are needed: a key held by one side alone, with a nonzero coefficient,
        // would be missed from the other. The order of the lists plays no part here.
        for (const auto& [k, c] : a.ho)
            if (!(c == find(b, k))) return false;
        for (const auto& [k, c] : b.ho)
            if (!(c == find(a, k))) return false;
        return true;
    }
};

/// Reports the first field where the expression and the dense model differ.
std::string mismatch(const Expression& e, const Dense& d) {
    // Sizes are compared first because the slot check further down uses the expression's indices
    // on the model's arrays.
    if (e.size() != d.size()) return "size";
    if (e.num_variables() != d.nv) return "num_variables";
    if (!bits_equal(e.offset(), d.offset)) return "offset";
    if (e.has_quadratic() != d.has_q) return "quadratic presence";
    if (e.has_higher_order() != d.has_h) return "higher-order presence";
    std::string diff;
    e.for_each_linear_slot([&](VarId i, double v, bool a) {
        const auto k = orvane::index_of(i);
        // Once a difference is recorded, later slots cannot overwrite it.
        if (diff.empty() && (!bits_equal(v, d.linear[k]) || a != (d.active[k] != 0)))
            diff = "linear slot " + std::to_string(k);
    });
    if (!diff.empty()) return diff;
    std::vector<Term> q;
    for (const auto& [i, j, c] : d.quad_items()) q.push_back({{i, j}, c});
    if (quadratic_terms(e) != q) return "quadratic entries";
    std::vector<Term> h;
    for (const auto& [k, c] : d.ho) h.push_back({k, c});
    if (higher_order_terms(e) != h) return "higher-order terms";
    if (listed(e.components()) != d.components()) return "components";
    if (e.degree() != d.degree()) return "degree";
    return {};
}

/// Runs `steps` random operations over a pool of expressions and their dense
/// twins, comparing every field after each one. The environment has
/// `nvars` variables of rotating types; one is removed, so its ghost slot
/// reduces like an integer.
void run_random(std::uint32_t nvars, int steps, std::uint64_t seed, std::size_t cap) {
    Env env = make_env({});
    const Vtype types[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real};
    for (std::uint32_t k = 0; k < nvars; ++k) {
        std::string name = "v";
        name += std::to_string(k);
        // The k / 4 term shifts the cycle every four variables: v0 to v3 are binary, real, integer
        // and spin, while v4 is spin and v5 binary.
        env.vars.push_back(*orvane::add_variable(env.handle, name, types[(k * 7 + k / 4) % 4], std::nullopt));
    }
    // With 11 variables this is v9, added as a spin. It is removed before an expression exists, so
    // both sides see the same type throughout, and later draws can still pick its index.
    orvane::remove_variable(env.handle, env.vars[nvars - 2].id);
    std::mt19937_64 rng(seed);
    const auto pick = [&](std::uint64_t n) { return static_cast<std::uint32_t>(rng() % n); };
    // Three of the 200 draws give NaN or an infinity. The rest index the table, where 0.0 and -0.0
    // together make up a fifth of the draws.
    const auto coef = [&]() -> double {
        static const double table[] = {1.0, -1.0, 2.0, -2.0, 0.5, 3.0, -0.25, 0.0, -0.0, 1.5};
        const std::uint32_t r = pick(200);
        if (r == 0) return kNaN;
        if (r == 1) return kInf;
        if (r == 2) return -kInf;
        return table[r % std::size(table)];
    };
    const auto var = [&](std::uint32_t i) { return VarRef{env.handle, id(i)}; };

    struct Pair {
        Expression e;
        Dense d;
    };
    std::vector<Pair> pool;
    for (int k = 0; k < 6; ++k) pool.push_back({Expression::empty(env.handle), Dense{env.handle}});
    // Estimates how much work an expression causes, with a higher-order term weighted as four
    // entries.
    const auto big = [](const Pair& p) {
        const auto s = p.e.storage();
        return s.linear_entries + s.quadratic_entries + 4 * s.higher_order_terms;
    };

    int failures = 0;
    int equal_pairs = 0;
    for (int step = 0; step < steps && failures < 5; ++step) {
        const std::uint32_t a = pick(pool.size());
        const std::uint32_t b = pick(pool.size());
        // The target is a reference and the operand a copy. If a and b are equal, the model still
        // gets the operand as it was before the target changed.
        Pair& pa = pool[a];
        const Pair pb = pool[b];
        const std::uint32_t i = pick(nvars), j = pick(nvars);
        const double c = coef();
        std::string op;
        switch (pick(18)) {
            case 0:
                op = "from_term";
                pa = {Expression::from_term_with_offset(env.handle, id(i), c, coef()), Dense{env.handle}};
                pa.d.activate(i);
                // Assigned and not added, so a coefficient of -0.0 keeps its sign. The two-term
                // case below adds, and there -0.0 becomes 0.0.
                pa.d.linear[i] = c;
                // The offset was drawn inside the call, so the model takes it from the expression.
                pa.d.offset = pa.e.offset();
                break;
            case 1:
                op = "from_two_terms";
                pa = {Expression::from_two_terms(env.handle, id(i), c, id(j), 1.0), Dense{env.handle}};
                pa.d.grow(std::max(i, j) + 1);
                pa.d.activate(i);
                pa.d.linear[i] += c;
                pa.d.activate(j);
                pa.d.linear[j] += 1.0;
                break;
            case 2:
                op = "add_variable_assign";
                CHECK(pa.e.add_variable_assign(var(i), c).has_value());
                pa.d.activate(i);
                pa.d.linear[i] += c;
                break;
            case 3:
                op = "add";
                pa = {must(Expression::add(pa.e, pb.e)), Dense::add(pa.d, pb.d, false)};
                break;
            case 4:
                op = "sub";
                pa = {must(Expression::sub(pa.e, pb.e)), Dense::add(pa.d, pb.d, true)};
                break;
            case 5:
                op = "add_assign";
                // With equal indices the expression is passed to itself, which tests reading an
                // operand while it is being changed.
                CHECK(pa.e.add_assign(a == b ? pa.e : pb.e).has_value());
                pa.d = Dense::add(pa.d, pb.d, false);
                break;
            case 6:
                op = "sub_assign";
                CHECK(pa.e.sub_assign(a == b ? pa.e : pb.e).has_value());
                pa.d = Dense::add(pa.d, pb.d, true);
                break;
            case 7:
                op = "neg";
                pa = {Expression::neg(pb.e), Dense::neg(pb.d)};
                break;
            case 8:
                op = "scale";
                pa.e.scale_assign(c);
                pa.d.scale_assign(c);
                break;
            case 9:
                op = "mul_variable";
                pa = {must(Expression::mul_variable(pa.e, var(i))), Dense::mul_variable(pa.d, i)};
                break;
            case 10:
                // Keeps products small: with a cap of 150, sizes 20 and 20 give 400 and run, while
                // 25 and 20 give 500 and are skipped. Nothing has changed yet, so no comparison is
                // missed.
                if (big(pa) * big(pb) > 3 * cap) continue;
                op = "mul";
                pa = {must(Expression::mul(pa.e, pb.e)), Dense::mul(pa.d, pb.d)};
                break;
            case 11:
                op = "add_quadratic";
                pa.e.add_quadratic(id(i), id(j), c);
                pa.d.add_quadratic(i, j, c);
                break;
            case 12: {
                op = "add_product_term";
                // Three or four factors with possible repeats, so the term may reduce to a lower
                // degree or a constant.
                std::vector<std::uint32_t> list{i, j, pick(nvars)};
                if (pick(2)) list.push_back(pick(nvars));
                std::vector<VarId> ids;
                for (const auto x : list) ids.push_back(id(x));
                pa.e.add_product_term(ids, c);
                pa.d.add_product_term(list, c);
                break;
            }
            case 13:
                op = "prune";
                pa.e.prune_zeros();
                pa.d.prune();
                break;
            case 14:
                op = "activate";
                pa.e.activate(id(i));
                pa.d.activate(i);
                // Taking the maximum with the current size means the call can add slots but not
                // drop them. New ones are inactive.
                pa.e.resize(std::max<std::uint64_t>(pa.e.size(), j));
                pa.d.grow(std::max<std::size_t>(pa.d.size(), j));
                break;
            case 15:
                // The added 1 keeps the estimate above zero for an empty replacement, so a large
                // target is still skipped.
                if (big(pa) * (big(pb) + 1) > 2 * cap) continue;
                op = "substitute";
                pa = {must(Expression::substitute(pa.e, var(i), pb.e)), Dense::substitute(pa.d, i, pb.d)};
                break;
            case 16: {
                op = "dense";
                // The matrix covers at most the first three variables, so repeated additions land
                // on the same few entries.
                const std::uint32_t n = 1 + pick(3);
                std::vector<double> m(n * n);
                for (double& x : m) x = coef();
                pa.e.add_dense_quadratic(m, n);
                pa.d.add_dense(m, n);
                break;
            }
            case 17: {
                op = "equality";
                const bool expect = Dense::is_equal(pa.d, pb.d);
                equal_pairs += expect;
                if (Expression::is_equal(pa.e, pb.e).value() != expect) {
                    ++failures;
                    std::fprintf(stderr, "step %d: is_equal disagrees\n", step);
                }
                const std::vector<double> values = [&] {
                    std::vector<double> v(nvars);
                    // The cast to int comes before the subtraction, since an unsigned 0 - 2 would
                    // wrap around. The values are -1, -0.5, 0, 0.5 and 1.
                    for (double& x : v) x = static_cast<double>(static_cast<int>(pick(5)) - 2) * 0.5;
                    return v;
                }();
                // The checked access throws if the evaluation asks for an index beyond the
                // variables.
                const double got = orvane::evaluate(pa.e, [&](std::uint32_t k) { return values.at(k); });
                if (!bits_equal(got, pa.d.evaluate(values))) {
                    ++failures;
                    std::fprintf(stderr, "step %d: evaluate disagrees\n", step);
                }
                if (pa.e.contains_variable(id(i)) != pa.d.contains(i)) {
                    ++failures;
                    std::fprintf(stderr, "step %d: contains_variable disagrees\n", step);
                }
                break;
            }
        }
        const std::string diff = mismatch(pa.e, pa.d);
        if (!diff.empty()) {
            ++failures;
            std::fprintf(stderr, "step %d after %s: %s differs\n", step, op.c_str(), diff.c_str());
        }
        // Starting afresh after the comparison stops repeated products from growing without bound,
        // and the final state has been checked by then.
        if (big(pa) > cap) pa = {Expression::empty(env.handle), Dense{env.handle}};
    }
    CHECK_EQ(failures, 0);
    // If no pair had been equal, the equality check would have been tested on unequal pairs alone.
    CHECK(equal_pairs > 0);
}

TEST_CASE("expression: random operations agree with the dense model") {
    struct Row {
        std::uint32_t variables;
        int steps;
        std::uint64_t seed;
        std::size_t cap;  ///< stored terms beyond which an expression starts afresh
    };
    const Row rows[] = {
        {11, 20000, 20240611, 150},  // few variables: many collisions, cancellations and reductions
        {80, 4000, 77, 400},         // more: out-of-order ids, hashed lookups, sparse inactive runs
    };
    for (const Row& row : rows) run_random(row.variables, row.steps, row.seed, row.cap);
}

}  // namespace
