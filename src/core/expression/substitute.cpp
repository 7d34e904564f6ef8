// Substitution: every occurrence of one variable replaced by an expression.
//
// The result R is built from nothing, term by term, in the order below, and
// each term that holds the target is expanded with the ordinary products and
// added as a whole. That order fixes the floating-point sums:
//   1. R's constant is 0.0 + e's constant.
//   2. Active linear slots ascending (zero coefficients included): the target
//      adds replacement·c, any other slot is activated and gets c.
//   3. Quadratic entries, rows ascending: pairs without the target go back
//      through add_quadratic; (t, t) adds c·P·P; (t, j) adds c·(P·x_j).
//   4. Higher-order terms in insertion order: without the target they go
//      back through add_product_term; with it, c times the product of the
//      key's factors, P standing for each occurrence of the target.
//   5. Unless the replacement itself holds the target (as a component), the
//      target is cleared: its slot is cut off when it is R's last one, else
//      made inactive with 0.0.
// Nothing is pruned at the end: zero entries that the steps leave stay.
// A variable slot that the environment lacks, met by a type reduction, ends
// the work: its fatal error is returned as a value (the caller may hold the
// model's lock), with the text of the first such slot in this order. So does
// an interrupt that a product of the expansion met: interrupted.
#include <algorithm>

#include "core/expression/expression_parts.hpp"
#include "core/panic.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

/// Why the walk over e's terms stopped early: a missing slot (its text) or an interrupt.
struct Stop {
    std::optional<std::string> missing;
    bool interrupted = false;
    explicit operator bool() const noexcept { return missing || interrupted; }
};

/// A product's value; nothing when it met a missing slot or was interrupted (noted in `stop`).
std::optional<Expression> product_or_note(ExprResult<Expression> r, Stop& stop) {
    if (r) return std::move(*r);
    if (r.error().kind == ExprErrc::interrupted) {
        stop.interrupted = true;
        return std::nullopt;
    }
    if (r.error().kind != ExprErrc::internal_panic) [[unlikely]]
        panic("substitution: environments changed while substituting");
    if (!stop.missing) stop.missing = std::move(r.error().text);
    return std::nullopt;
}

}  // namespace

ExprResult<Expression> Expression::substitute(const Expression& e, const VarRef& target,
                                                                const Expression& replacement) {
    const Expression& p = replacement;
    // Ids are read in the order e, target, e, p, the second pair only when the first agrees.
    const std::uint64_t e_id = env_id(e.env_);
    if (e_id != env_id(target.env)) return std::unexpected(expr_error::substitution_different_envs());
    const std::uint64_t e_again = env_id(e.env_);
    if (e_again != env_id(p.env_)) return std::unexpected(expr_error::substitution_different_envs());
    const VarId t = target.id;
    const auto var = [&](VarId id) { return VarRef{e.env_, id}; };
    const auto add_into = [](Expression& r, const Expression& term) {
        if (!r.add_assign(term)) [[unlikely]] panic("substitution: environments changed while substituting");
    };

    Expression r(e.env_);
    r.offset_ = 0.0 + e.offset_;
    Stop stop;
    MissingSlot& missing = stop.missing;

    e.lin().for_each_active([&](VarId i, double c) {
        if (i == t) add_into(r, scale(p, c));
        else r.add_linear(i, c);
    });

    e.for_each_quadratic([&](VarId i, VarId j, double c) {
        if (stop) return;
        if (i != t && j != t) {
            r.add_quadratic_noting(i, j, c, &missing);
            return;
        }
        std::optional<Expression> term =
            product_or_note(i == t && j == t ? mul(p, p) : mul_variable(p, var(i == t ? j : i)), stop);
        if (!term) return;
        term->scale_assign(c);
        add_into(r, *term);
    });

    e.for_each_higher_order([&](std::span<const VarId> key, double c) {
        if (stop) return;
        if (std::find(key.begin(), key.end(), t) == key.end()) {
            r.add_product_term_noting(key, c, &missing);
            return;
        }
        Expression term(e.env_);
        term.offset_ = c;
        for (const VarId k : key) {
            std::optional<Expression> next = product_or_note(k == t ? mul(term, p) : mul_variable(term, var(k)), stop);
            if (!next) return;
            term = std::move(*next);
        }
        add_into(r, term);
    });
    if (missing) return std::unexpected(expr_error::internal_panic(std::move(*missing)));
    if (stop.interrupted) return std::unexpected(interrupted_error<ExprErrc>());

    if (!p.contains_variable(t)) {
        const std::uint64_t slots = r.size();
        if (std::uint64_t{index_of(t)} + 1 == slots) r.truncate(index_of(t));
        else if (index_of(t) < slots) r.lin().deactivate(t);
    }
    r.normalize();
    return r;
}

}  // namespace orvane
