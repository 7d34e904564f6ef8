// Sums, differences, negation, scaling and products.
//
// The order in which coefficients meet is part of the behaviour (the last
// bits of floating-point sums and the insertion order of higher-order terms
// show it), so each operation visits its operands exactly as documented in
// expression.hpp: linear terms ascending, quadratic rows ascending and each
// row by neighbour, higher-order terms in insertion order.
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "core/expression/expression_parts.hpp"
#include "core/panic.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/small_vector.hpp"

namespace orvane {
namespace {

using expression_detail::is_neg_zero;
using expression_detail::LinearPart;
using expression_detail::Parts;
using expression_detail::QuadraticPart;

struct QuadItem {
    VarId row;
    VarId neighbour;
    double coef;
};

std::vector<QuadItem> quadratic_items(const expression_detail::QuadraticPart& q) {
    std::vector<QuadItem> out;
    out.reserve(q.entry_count());
    q.for_each([&](VarId r, VarId k, double c) { out.push_back(QuadItem{r, k, c}); });
    return out;
}

/// a + b, or a - b when `negate`: the constant of a sum, in one place for
/// add_terms and add_small, which must agree to the last bit. Of two NaN
/// operands `+` gives one back, and which one is up to the compiler wherever
/// it inlines the addition (the operands commute), so it is inlined nowhere.
[[gnu::noinline]] double constant_sum(double a, double b, bool negate) noexcept { return negate ? a - b : a + b; }

/// The work of `pairings` pairings of two terms (a reduction and an
/// insertion into a sorted row or a table) that join `factors` factors of
/// higher-order keys in all (each copied and sorted).
std::size_t pairing_work(std::size_t pairings, std::size_t factors = 0) noexcept {
    return work::kTerm * pairings + work::kValue * factors;
}

/// The factors of all keys of a higher-order part.
std::size_t factor_count(const expression_detail::HigherOrderPart& ho) {
    std::size_t n = 0;
    for (std::size_t k = 0; k < ho.size(); ++k) n += ho.key(k).size();
    return n;
}

[[gnu::cold]] ExprResult<Expression> interrupted_product() {
    return std::unexpected(interrupted_error<ExprErrc>());
}

/// Appends `tail` to a copy of `head` in `out` (the factor list of one pairing).
void join(std::vector<VarId>& out, std::span<const VarId> head, std::initializer_list<VarId> tail) {
    out.assign(head.begin(), head.end());
    out.insert(out.end(), tail.begin(), tail.end());
}

}  // namespace

// ---------------------------------------------------------------------------
// Sums and differences

void Expression::add_terms(const Expression& b, bool negate, const DiagonalTypes* types,
                           std::span<const std::uint32_t> b_rows) {
    if (b.size() > size()) resize(b.size());
    offset_ = constant_sum(offset_, b.offset_, negate);
    lin().add_masked(b.lin(), negate);
    if (b.quad()) {
        // add_masked made b's active slots active here: for a small b (a
        // temporary) it is cheaper to see that an entry's variables are among
        // them than to activate them again.
        const bool small = b.lin().count() <= 4;
        const auto known_active = [&](VarId r, VarId k) {
            return small && b.lin().is_active(r) && b.lin().is_active(k);
        };
        if (types == nullptr) {
            b.quad()->for_each(
                [&](VarId r, VarId k, double c) {
                    if (known_active(r, k)) add_quadratic_active(r, k, negate ? -c : c);
                    else add_quadratic(r, k, negate ? -c : c);
                },
                b_rows);
        } else {
            auto next_diagonal = types->begin();
            b.quad()->for_each(
                [&](VarId r, VarId k, double c) {
                    Vtype type = Vtype::Real;
                    if (r == k) {
                        if (next_diagonal == types->end() || next_diagonal->first != r) [[unlikely]]
                            panic("a diagonal entry without its recorded type");
                        type = (next_diagonal++)->second;
                    }
                    add_quadratic_typed(r, k, negate ? -c : c, type, known_active(r, k));
                },
                b_rows);
        }
    }
    if (b.ho())
        b.ho()->for_each(
            [&](std::span<const VarId> key, double c) { higher_order_entry(key) += negate ? -c : c; });
}

template <class Room, class Change>
void Expression::change_all_or_nothing(Room&& room, Change&& change) {
    if (room()) {
        change(*this);
        return;
    }
    Expression work = *this;
    change(work);
    *this = std::move(work);
}

bool Expression::make_room_for(const Expression& b, bool negate, std::span<const std::uint32_t> b_rows) {
    // Where inactive slots hold -0.0, whether the addition may make an active
    // -0.0 that was not: b adds a -0.0 to a linear coefficient (one of its
    // own, or a diagonal entry that a binary variable folds into its linear
    // term), or a quadratic entry of b activates a slot that b does not.
    const auto may_make_negative_zero = [&] {
        if (b.lin().adds_negative_zero(negate)) return true;
        bool found = false;
        if (b.quad())
            b.quad()->for_each_stored_row([&](VarId r, std::span<const QuadEntry> row) {
                if (row.front().neighbour == r) found |= is_neg_zero(negate ? -row.front().coef : row.front().coef);
                found |= !b.lin().is_active(r);
                for (const QuadEntry& e : row) found |= !b.lin().is_active(e.neighbour);
            });
        return found;
    };
    if (std::as_const(*this).lin().negative_zero_runs() && may_make_negative_zero()) return false;

    Parts& p = parts();
    std::size_t activations = b.lin().count();
    SmallVector<QuadraticPart::RowGrowth, 8> rows;
    if (b.quad() && b.quad()->has_entries()) {
        activations += 2 * b.quad()->entry_count();
        rows.reserve(b.quad()->row_count());
        b.quad()->for_each_row([&](VarId r, std::span<const QuadEntry> row) { rows.push_back({r, row.size()}); },
                               b_rows);
    }
    const std::span<const QuadraticPart::RowGrowth> rows_grown(rows.data(), rows.size());
    const bool higher = b.ho() && !b.ho()->empty();
    const std::size_t factors = higher ? factor_count(*b.ho()) : 0;
    p.linear.make_room(activations, b.size());
    if (!rows.empty() && p.quadratic) p.quadratic->make_room(rows_grown);
    if (higher && p.higher_order) p.higher_order->make_room(b.ho()->size(), factors);
    // The parts the addition creates come last: a failure takes back what was made here.
    const bool new_quadratic = !rows.empty() && !p.quadratic;
    const bool new_higher = higher && !p.higher_order;
    try {
        if (new_quadratic) p.quadratic.emplace().make_room(rows_grown);
        if (new_higher) p.higher_order.emplace().make_room(b.ho()->size(), factors);
    } catch (...) {
        if (new_quadratic) p.quadratic.reset();
        if (new_higher) p.higher_order.reset();
        throw;
    }
    return true;
}

bool Expression::make_room_for(const SmallTerms& t, bool negate) {
    if (std::as_const(*this).lin().negative_zero_runs())
        for (std::uint8_t k = 0; k < t.linear_count; ++k)
            if (is_neg_zero(negate ? -t.linear[k].coef : t.linear[k].coef)) return false;
    Parts& p = parts();
    p.linear.make_room(t.linear_count, t.size);
    if (!t.has_pair) return true;
    const QuadraticPart::RowGrowth row[] = {{t.row, 1}};
    if (p.quadratic) {
        p.quadratic->make_room(row);
        return true;
    }
    try {
        p.quadratic.emplace().make_room(row);
    } catch (...) {
        p.quadratic.reset();
        throw;
    }
    return true;
}

void Expression::add_terms_in_place(const Expression& b, bool negate) {
    // The addition visits b's quadratic rows in ascending order, which for
    // rows stored out of order takes a list of them, made before anything changes.
    const std::vector<std::uint32_t> b_rows = b.quad() ? b.quad()->ascending_rows() : std::vector<std::uint32_t>();
    change_all_or_nothing([&] { return make_room_for(b, negate, b_rows); },
                          [&](Expression& e) { e.add_terms(b, negate, nullptr, b_rows); });
}

void Expression::add_small(const SmallTerms& t, bool negate) {
    change_all_or_nothing([&] { return make_room_for(t, negate); }, [&](Expression& e) { e.insert_small(t, negate); });
}

void Expression::insert_small(const SmallTerms& b, bool negate) {
    // add_terms with b = from_small(b): its slots hold +0.0 where inactive,
    // and its pair is off the diagonal between two of its active slots.
    if (b.size > size()) resize(b.size);
    offset_ = constant_sum(offset_, b.offset, negate);
    lin().add_plain(b.size, std::span<const SmallTerms::Linear>(b.linear, b.linear_count), negate);
    if (b.has_pair) add_quadratic_typed(b.row, b.col, negate ? -b.pair_coef : b.pair_coef, Vtype::Real, true);
}

void Expression::add_smalls(std::span<const SmallTerms> terms) {
    // A pair, or a linear part that is not plain (where the order of the
    // additions to different ids shows), takes the terms one at a time.
    if (terms.empty()) return;
    const bool pairs = std::any_of(terms.begin(), terms.end(), [](const SmallTerms& t) { return t.has_pair; });
    if (pairs || !lin().plain()) {
        for (const SmallTerms& t : terms) insert_small(t, false);
        return;
    }
    std::uint64_t n = 0;
    for (const SmallTerms& t : terms) n = std::max(n, t.size);
    if (n > size()) resize(n);
    for (const SmallTerms& t : terms) offset_ = constant_sum(offset_, t.offset, false);
    lin().add_plain_batch(terms);
}

DiagonalTypes Expression::diagonal_types() const {
    DiagonalTypes types;
    if (!quad()) return types;
    quad()->for_each_row([&](VarId r, std::span<const QuadEntry> row) {
        if (!row.empty() && row.front().neighbour == r) types.emplace_back(r, Vtype::Real);
    });
    if (types.empty()) return types;
    const auto env = env_.read();
    for (auto& [id, type] : types) type = env->slot(index_of(id)).vtype;
    return types;
}

bool Expression::has_diagonal() const {
    if (!quad()) return false;
    bool found = false;
    quad()->for_each_stored_row([&](VarId r, std::span<const QuadEntry> row) {
        found = found || (!row.empty() && row.front().neighbour == r);
    });
    return found;
}

void Expression::add_assign_typed(const Expression& b, bool negate, const DiagonalTypes& types) {
    if (&b == this) {
        const Expression copy = b;
        add_terms(copy, negate, &types);
        return;
    }
    add_terms(b, negate, &types);
}

ExprResult<Expression> Expression::add(const Expression& a, const Expression& b) {
    if (!same_environment(a.env_, b.env_)) return std::unexpected(expr_error::different_envs());
    Expression r = a;
    r.add_terms(b, false);
    r.normalize();
    return r;
}

ExprResult<Expression> Expression::sub(const Expression& a, const Expression& b) {
    if (!same_environment(a.env_, b.env_)) return std::unexpected(expr_error::different_envs());
    Expression r = a;
    r.add_terms(b, true);
    r.normalize();
    return r;
}

ExprResult<void> Expression::add_assign(const Expression& b) {
    if (&b == this) {
        const Expression copy = b;
        return add_assign(copy);
    }
    if (!same_environment(env_, b.env_)) return std::unexpected(expr_error::different_envs());
    add_terms_in_place(b, false);
    return {};
}

ExprResult<void> Expression::sub_assign(const Expression& b) {
    if (&b == this) {
        const Expression copy = b;
        return sub_assign(copy);
    }
    if (!same_environment(env_, b.env_)) return std::unexpected(expr_error::different_envs());
    add_terms_in_place(b, true);
    return {};
}

ExprResult<Expression> Expression::add_variable(const Expression& e, const VarRef& v) {
    if (!same_environment(e.env_, v.env)) return std::unexpected(expr_error::different_envs());
    Expression r = e;
    r.lin().add(v.id, 1.0);
    r.normalize();
    return r;
}

ExprResult<Expression> Expression::sub_variable(const Expression& e, const VarRef& v) {
    if (!same_environment(e.env_, v.env)) return std::unexpected(expr_error::different_envs());
    Expression r = e;
    r.lin().add(v.id, -1.0);
    r.normalize();
    return r;
}

ExprResult<void> Expression::add_variable_assign(const VarRef& v, double coef) {
    if (!same_environment(env_, v.env)) return std::unexpected(expr_error::different_envs());
    const auto room = [&] {
        if (std::as_const(*this).lin().may_make_negative_zero(coef)) return false;
        lin().make_room(1, std::uint64_t{index_of(v.id)} + 1);
        return true;
    };
    change_all_or_nothing(room, [&](Expression& e) { e.lin().add(v.id, coef); });
    return {};
}

// ---------------------------------------------------------------------------
// Negation and scaling

Expression Expression::neg(const Expression& a) {
    Expression r = a;
    r.offset_ = -r.offset_;
    if (!r.parts_) return r;
    r.lin().negate();
    if (r.quad()) r.quad()->negate();
    if (r.ho()) r.ho()->negate();
    r.normalize();
    return r;
}

bool Expression::make_room_for_scale(double x) {
    const Parts& seen = std::as_const(*this).parts();
    if (!seen.linear.scales_in_place(x)) return false;
    // With |x| >= 1 no nonzero coefficient becomes zero, so the pruning
    // after the scaling drops what it would drop now. A quadratic part may
    // allocate to drop (it reindexes and packs its rows); a higher-order
    // part only shrinks, its table rebuilt no larger.
    if (seen.quadratic && (!seen.quadratic->has_entries() || seen.quadratic->has_zero())) return false;
    if (parts_) parts().linear.make_room_for_scale(x);
    return true;
}

void Expression::scale_assign(double x) {
    change_all_or_nothing([&] { return make_room_for_scale(x); }, [x](Expression& e) {
        e.offset_ = e.offset_ * x;
        if (!e.parts_) return;
        e.lin().scale(x);
        if (e.quad()) e.quad()->scale(x);
        if (e.ho()) e.ho()->scale(x);
        e.prune_zeros();
    });
}

Expression Expression::scale(const Expression& a, double x) {
    Expression r = a;
    r.scale_assign(x);
    r.normalize();
    return r;
}

// ---------------------------------------------------------------------------
// Products

std::optional<Expression> Expression::mul_single_term_above(const Expression& a, VarId f) {
    // c·x_i (+ o) with nothing else stored, times x_f for f above i: the
    // general steps below reduce to these (no diagonal entry, so no type read).
    if (!a.parts_ || a.quad() || a.ho() || a.lin().run_count() != 0) return std::nullopt;
    const auto term = a.lin().only_active();
    if (!term || f <= term->first || a.size() != std::uint64_t{index_of(term->first)} + 1) return std::nullopt;
    const auto [i, c] = *term;
    Expression r(a.env_);
    expression_detail::LinearPart& lin = r.lin();
    lin.grow(a.size());
    lin.activate(i);
    lin.add(f, a.offset_);
    if (c != 0.0) r.quad().emplace().entry(i, f) += c;
    return r;
}

ExprResult<Expression> Expression::mul_variable(const Expression& a, const VarRef& v) {
    if (!same_environment(a.env_, v.env)) return std::unexpected(expr_error::different_envs());
    const VarId f = v.id;
    if (auto r = mul_single_term_above(a, f)) return std::move(*r);
    // a's flags with every coefficient 0.0, then the constant times v.
    MissingSlot missing;
    Expression r(a.env_);
    r.lin().grow(a.size());
    a.lin().for_each_active([&](VarId i, double) { r.lin().activate(i); });
    r.lin().add(f, a.offset_);

    // Each slot below a's size active in r (a's slots and f), ascending, with a's value there.
    bool f_pending = index_of(f) < a.size() && !a.lin().is_active(f);
    const double f_value = f_pending ? a.lin().value(f) : 0.0;
    // Every slot met here was activated in r above. The work is counted
    // as it is done (a product by v is as long as a) and asked about at the end.
    std::size_t pairings = 0, factors = 0;
    a.lin().for_each_active([&](VarId i, double c) {
        if (f_pending && f < i) {
            r.add_quadratic_active(f, f, f_value, &missing);
            f_pending = false;
        }
        r.add_quadratic_active(i, f, c, &missing);
        ++pairings;
    });
    if (f_pending) r.add_quadratic_active(f, f, f_value, &missing);

    if (a.quad()) {
        if (!r.quad()) r.quad().emplace();
        a.quad()->for_each([&](VarId i, VarId j, double c) {
            const VarId list[] = {i, j, f};
            r.add_product_term_noting(list, c, &missing);
            ++pairings;
        });
    }
    if (a.ho()) {
        if (!r.ho()) r.ho().emplace();
        std::vector<VarId> list;
        a.ho()->for_each([&](std::span<const VarId> key, double c) {
            list.assign(1, f);
            list.insert(list.end(), key.begin(), key.end());
            r.add_product_term_noting(list, c, &missing);
            ++pairings;
            factors += key.size();
        });
    }
    if (InterruptCheck().before(work::kRow + work::kElement * a.size() + pairing_work(pairings, factors)))
        return interrupted_product();
    if (missing) return std::unexpected(expr_error::internal_panic(std::move(*missing)));
    r.prune_zeros();
    r.normalize();
    return r;
}

ExprResult<Expression> Expression::mul(const Expression& a, const Expression& b) {
    if (!same_environment(a.env_, b.env_)) return std::unexpected(expr_error::different_envs());
    InterruptCheck check;
    if (check.before(work::kRow)) return interrupted_product();
    MissingSlot missing;
    Expression r(a.env_);
    const auto a_lin = a.lin().active_ascending();
    const auto b_lin = b.lin().active_ascending();
    const std::vector<QuadItem> a_quad = a.quad() ? quadratic_items(*a.quad()) : std::vector<QuadItem>();
    const std::vector<QuadItem> b_quad = b.quad() ? quadratic_items(*b.quad()) : std::vector<QuadItem>();
    const expression_detail::HigherOrderPart none;
    const auto& a_ho = a.ho() ? *a.ho() : none;
    const auto& b_ho = b.ho() ? *b.ho() : none;
    std::vector<VarId> list;
    // Each loop over pairings asks for interrupts once per term of its outer side.

    // Constant and linear terms times the other side's constant, then linear times linear.
    r.offset_ += a.offset_ * b.offset_;
    for (const auto& [j, bj] : b_lin) r.lin().add(j, bj * a.offset_);
    for (const auto& [i, ai] : a_lin) r.lin().add(i, ai * b.offset_);
    for (const auto& [i, ai] : a_lin) {
        if (check.before(pairing_work(b_lin.size()))) return interrupted_product();
        for (const auto& [j, bj] : b_lin) r.add_quadratic_noting(i, j, ai * bj, &missing);
    }

    if (a.quad()) {
        for (const QuadItem& e : a_quad) r.add_quadratic_noting(e.row, e.neighbour, e.coef * b.offset_, &missing);
        for (const auto& [k, bk] : b_lin) {
            if (check.before(pairing_work(a_quad.size()))) return interrupted_product();
            for (const QuadItem& e : a_quad) {
                const VarId l3[] = {e.row, e.neighbour, k};
                r.add_product_term_noting(l3, e.coef * bk, &missing);
            }
        }
        if (b.quad())
            for (const QuadItem& e : a_quad) {
                if (check.before(pairing_work(b_quad.size()))) return interrupted_product();
                for (const QuadItem& d : b_quad) {
                    const VarId l4[] = {e.row, e.neighbour, d.row, d.neighbour};
                    r.add_product_term_noting(l4, e.coef * d.coef, &missing);
                }
            }
        for (std::size_t k = 0; k < b_ho.size(); ++k) {
            if (check.before(pairing_work(a_quad.size(), a_quad.size() * b_ho.key(k).size())))
                return interrupted_product();
            for (const QuadItem& e : a_quad) {
                join(list, b_ho.key(k), {e.row, e.neighbour});
                r.add_product_term_noting(list, e.coef * b_ho.coef(k), &missing);
            }
        }
    }
    if (b.quad()) {
        for (const QuadItem& d : b_quad) r.add_quadratic_noting(d.row, d.neighbour, d.coef * a.offset_, &missing);
        for (const auto& [i, ai] : a_lin) {
            if (check.before(pairing_work(b_quad.size()))) return interrupted_product();
            for (const QuadItem& d : b_quad) {
                const VarId l3[] = {d.row, d.neighbour, i};
                r.add_product_term_noting(l3, d.coef * ai, &missing);
            }
        }
        for (std::size_t k = 0; k < a_ho.size(); ++k) {
            if (check.before(pairing_work(b_quad.size(), b_quad.size() * a_ho.key(k).size())))
                return interrupted_product();
            for (const QuadItem& d : b_quad) {
                join(list, a_ho.key(k), {d.row, d.neighbour});
                r.add_product_term_noting(list, d.coef * a_ho.coef(k), &missing);
            }
        }
    }
    if (a.ho()) {
        for (std::size_t k = 0; k < a_ho.size(); ++k) r.higher_order_entry(a_ho.key(k)) += a_ho.coef(k) * b.offset_;
        for (std::size_t k = 0; k < a_ho.size(); ++k) {
            if (check.before(pairing_work(b_lin.size(), b_lin.size() * a_ho.key(k).size())))
                return interrupted_product();
            for (const auto& [j, bj] : b_lin) {
                join(list, a_ho.key(k), {j});
                r.add_product_term_noting(list, bj * a_ho.coef(k), &missing);
            }
        }
        const std::size_t b_ho_factors = factor_count(b_ho);
        for (std::size_t k = 0; k < a_ho.size(); ++k) {
            if (check.before(pairing_work(b_ho.size(), b_ho.size() * a_ho.key(k).size() + b_ho_factors)))
                return interrupted_product();
            for (std::size_t l = 0; l < b_ho.size(); ++l) {
                join(list, a_ho.key(k), {});
                list.insert(list.end(), b_ho.key(l).begin(), b_ho.key(l).end());
                r.add_product_term_noting(list, a_ho.coef(k) * b_ho.coef(l), &missing);
            }
        }
    }
    if (b.ho()) {
        for (std::size_t l = 0; l < b_ho.size(); ++l) r.higher_order_entry(b_ho.key(l)) += b_ho.coef(l) * a.offset_;
        for (std::size_t l = 0; l < b_ho.size(); ++l) {
            if (check.before(pairing_work(a_lin.size(), a_lin.size() * b_ho.key(l).size())))
                return interrupted_product();
            for (const auto& [i, ai] : a_lin) {
                join(list, b_ho.key(l), {i});
                r.add_product_term_noting(list, ai * b_ho.coef(l), &missing);
            }
        }
    }
    if (missing) return std::unexpected(expr_error::internal_panic(std::move(*missing)));
    r.prune_zeros();
    r.normalize();
    return r;
}

ExprResult<void> Expression::mul_assign(const Expression& b) {
    auto product = mul(*this, b);
    if (!product) return std::unexpected(product.error());
    *this = std::move(*product);
    return {};
}

}  // namespace orvane
