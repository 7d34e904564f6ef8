#include "translator/lp/lp_expr_parts.hpp"

#include "core/expression/expression_terms.hpp"
#include "core/util/interrupt.hpp"
#include "translator/lp/lp_fold.hpp"

namespace orvane {
namespace {

/// Builds the parts of one expression. Each Variable node stores its own copy
/// of the name: copying a short name costs less than looking it up in a map.
class PartsBuilder {
public:
    explicit PartsBuilder(const Expression& e) : e_(e) {}

    std::optional<LpExprTree> linear() {
        bool any = false;
        expr::for_each_linear_nonzero(e_, [&](VarId, double) { any = true; });
        if (!any) return std::nullopt;
        Sum sum(*this);
        expr::for_each_linear_nonzero(e_, [&](VarId id, double c) {
            if (terms_.before_item()) return;
            LpExprTree& t = sum.tree;
            const LpNodeId coef = t.number(c);
            sum.add(t.mul(coef, sum.variable(id)));
        });
        return sum.finish();
    }

    std::optional<LpExprTree> quadratic(bool keep_coefficients) {
        if (!expr::has_quadratic(e_)) return std::nullopt;
        Sum sum(*this);
        expr::for_each_quadratic(e_, [&](VarId row, VarId neighbour, double c) {
            if (c == 0.0 || terms_.before_item()) return;
            LpExprTree& t = sum.tree;
            const LpNodeId coef = t.number(keep_coefficients ? c : 2.0 * c);
            LpNodeId product;
            if (row == neighbour) {
                const LpNodeId base = sum.variable(row);
                product = t.pow(base, t.number(2.0));
            } else {
                const LpNodeId left = sum.variable(row);
                product = t.mul(left, sum.variable(neighbour));
            }
            sum.add(t.mul(coef, product));
        });
        return sum.finish();
    }

    std::optional<LpExprTree> higher_order() {
        if (!expr::has_higher_order(e_)) return std::nullopt;
        Sum sum(*this);
        expr::for_each_higher_order(e_, [&](std::span<const VarId> key, double c) {
            if (c == 0.0 || terms_.before_item()) return;
            LpExprTree& t = sum.tree;
            LpNodeId product = t.number(c);
            for (const VarId id : key) product = t.mul(product, sum.variable(id));
            sum.add(product);
        });
        return sum.finish();
    }

    std::optional<LpExprTree> constant() const {
        if (expr::offset(e_) == 0.0) return std::nullopt;
        LpExprTree t;
        t.set_root(t.number(expr::offset(e_)));
        return t;
    }

    /// The text of the first variable slot met that the environment lacks.
    [[nodiscard]] std::optional<std::string>& missing() noexcept { return missing_; }
    /// Whether the terms were cut short for an interrupt.
    [[nodiscard]] bool stopped() noexcept { return terms_.at_end(); }

private:
    /// One part: Number 0, then Add(sum, term) per term.
    struct Sum {
        explicit Sum(PartsBuilder& b) : builder(b), total(tree.number(0.0)) {}

        LpNodeId variable(VarId id) { return tree.variable(builder.name_of(id)); }
        void add(LpNodeId term) { total = tree.add(total, term); }
        LpExprTree finish() {
            tree.set_root(total);
            return std::move(tree);
        }

        PartsBuilder& builder;
        LpExprTree tree;
        LpNodeId total;
    };

    /// The variable's name; a slot the environment lacks is noted (and
    /// named "") so that its fatal error is raised once the locks are released.
    const std::string& name_of(VarId id) {
        static const std::string none;
        if (!guard_) guard_.emplace(expr::env(e_).read());
        const Environment& env = **guard_;
        if (index_of(id) >= env.slot_count()) [[unlikely]] {
            if (!missing_) missing_ = missing_slot_text(index_of(id), env.slot_count());
            return none;
        }
        return env.slot(index_of(id)).name;
    }

    const Expression& e_;
    std::optional<EnvHandle::ReadGuard> guard_;
    std::optional<std::string> missing_;
    InterruptCheck terms_{work::kTerm};  ///< a term is a few nodes, a name copied into one of them
};

}  // namespace

bool LpExprParts::simplify() {
    for (auto* part : {&linear, &quadratic, &higher_order})
        if (*part && !fold_lp_tree(**part)) return false;
    return true;
}

std::expected<LpExprParts, TranslationErr> expression_to_lp_tree(const Expression& e,
                                                                 bool keep_quadratic_coefficients) {
    if (expr::has_higher_order(e)) return std::unexpected(translation_error::higher_order_terms());
    PartsBuilder b(e);
    LpExprParts parts;
    parts.constant = b.constant();
    parts.linear = b.linear();
    parts.quadratic = b.quadratic(keep_quadratic_coefficients);
    if (b.missing()) return std::unexpected(translation_error::internal_panic(std::move(*b.missing())));
    if (b.stopped()) return std::unexpected(interrupted_error<TranslationErrc>());
    return parts;
}

TextResult<LpExprParts> expression_to_repr_tree(const Expression& e) {
    PartsBuilder b(e);
    LpExprParts parts;
    parts.constant = b.constant();
    parts.linear = b.linear();
    parts.quadratic = b.quadratic(true);
    parts.higher_order = b.higher_order();
    if (b.missing()) return std::unexpected(TextError{TextErrc::missing_variable, std::move(*b.missing())});
    if (b.stopped()) return std::unexpected(interrupted_error<TextErrc>());
    return parts;
}

}  // namespace orvane
