// Two walks over the folded tree. The first, in text order, checks every
// power, resolves every name and collects the names that need a new
// variable; only when nothing failed are those variables created. The
// second evaluates the tree with an explicit stack of pending nodes and a
// stack of finished expressions, adding terms straight into the sum they
// belong to.
#include "translator/lp/lp_to_expression.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/expression/expression.hpp"
#include "core/panic.hpp"
#include "core/text/float_read.hpp"
#include "core/util/interrupt.hpp"
#include "core/expression/expression_terms.hpp"
#include "translator/lp/lp_keyword.hpp"
#include "translator/lp/lp_term_product.hpp"
#include "translator/lp/lp_terms.hpp"

namespace orvane {
namespace {

constexpr double kMaxExponent = 1000.0;

bool valid_exponent(double n) { return n >= 0.0 && n <= kMaxExponent && n == std::floor(n); }

TranslationErr refused_name(std::string_view reason) {
    return translation_error::variable_creation(env_error::invalid_variable_name(reason).text);
}

/// The first walk: checks powers, maps every name index under the root to
/// a variable, creating the missing ones last. Returns the map.
std::expected<std::vector<VarId>, TranslationErr> resolve_names(const LpExprTree& tree,
                                                                const LpConversionContext& context) {
    std::vector<VarId> vars(tree.name_count());
    std::vector<std::uint8_t> known(tree.name_count(), 0);
    std::vector<std::uint32_t> missing;  // name indices to create, in text order

    auto env = context.env.write();
    const auto resolve = [&](std::uint32_t k) -> std::optional<TranslationErr> {
        if (known[k] != 0) return std::nullopt;
        known[k] = 1;
        const std::string_view name = tree.name_at(k);
        // SCIP and HiGHS read these as numbers, which are not finite.
        if (is_lp_number_word(name))
            return translation_error::non_finite_read(false, context.place, *text::read_float(name));
        if (const auto id = env->find(name)) {
            vars[k] = *id;
            return std::nullopt;
        }
        if (auto reason = variable_name_violation(name)) return refused_name(std::move(*reason));
        missing.push_back(k);
        return std::nullopt;
    };

    std::vector<LpNodeId> pending{tree.root()};
    while (!pending.empty()) {
        const LpNodeId n = pending.back();
        pending.pop_back();
        switch (tree.kind(n)) {
            case LpNodeKind::Number: break;
            case LpNodeKind::Variable:
                if (auto failure = resolve(tree.name_index(n))) return std::unexpected(std::move(*failure));
                break;
            case LpNodeKind::Pow: {
                const LpNodeId base = tree.left(n);
                const LpNodeId exponent = tree.right(n);
                if (tree.kind(base) != LpNodeKind::Variable || tree.kind(exponent) != LpNodeKind::Number)
                    return std::unexpected(translation_error::pow_operands());
                if (!valid_exponent(tree.value(exponent)))
                    return std::unexpected(translation_error::pow_exponent(tree.value(exponent)));
                if (auto failure = resolve(tree.name_index(base))) return std::unexpected(std::move(*failure));
                break;
            }
            case LpNodeKind::Add:
            case LpNodeKind::Sub:
            case LpNodeKind::Mul:
                pending.push_back(tree.right(n));
                pending.push_back(tree.left(n));
                break;
        }
    }

    // Names that folding dropped ('0 x', 'x ^ 0') name variables all the same.
    const std::size_t under_root = missing.size();
    for (std::uint32_t k = 0; k < tree.name_count(); ++k)
        if (auto failure = resolve(k)) return std::unexpected(std::move(*failure));
    // Name indices follow the text: new variables are created in text order.
    if (missing.size() != under_root) std::sort(missing.begin(), missing.end());

    for (const std::uint32_t k : missing) {
        const std::string_view name = tree.name_at(k);
        auto created = env->add(name, Vtype::Real, std::nullopt);
        if (created) {
            vars[k] = *created;
            continue;
        }
        // A name met more than once is created at its first occurrence.
        const auto earlier = env->find(name);
        if (created.error().kind != EnvErrc::variable_exists || !earlier) [[unlikely]]
            panic("LP conversion: a checked name was refused: " + created.error().text);
        vars[k] = *earlier;
    }
    return vars;
}

/// The first number of `e` that is not finite (its coefficients, linear,
/// quadratic, higher-order, then its constant) as the refusal names it.
std::optional<TranslationErr> non_finite_in(const Expression& e, std::string_view place) {
    std::optional<double> coefficient;
    const auto note = [&](double c) {
        if (!coefficient && !std::isfinite(c)) coefficient = c;
    };
    expr::for_each_linear_nonzero(e, [&](VarId, double c) { note(c); });
    expr::for_each_quadratic(e, [&](VarId, VarId, double c) { note(c); });
    expr::for_each_higher_order(e, [&](std::span<const VarId>, double c) { note(c); });
    if (coefficient) return translation_error::non_finite_read(false, place, *coefficient);
    if (!std::isfinite(expr::offset(e))) return translation_error::non_finite_read(true, place, expr::offset(e));
    return std::nullopt;
}

struct Pending {
    LpNodeId node;
    std::uint8_t stage;  ///< operands handed to the value stack so far
};

/// The second walk: the tree evaluated with an explicit stack of pending
/// nodes and a stack of finished expressions.
class Evaluation {
public:
    Evaluation(const LpExprTree& tree, const std::vector<VarId>& vars, const LpConversionContext& context)
        : tree_(tree), vars_(vars), env_(context.env), place_(context.place),
          products_(lp_detail::products_of_terms(tree)) {}

    std::expected<ExpressionBox, TranslationErr> run() {
        pending_.push_back({tree_.root(), 0});
        while (!pending_.empty())
            if (auto failure = step()) return std::unexpected(std::move(*failure));
        if (values_.size() != 1) [[unlikely]] panic("LP conversion: unbalanced value stack");
        Expression result = pop_value();
        if (auto refused = non_finite_in(result, place_)) return std::unexpected(std::move(*refused));
        result.normalize();
        return result;
    }

private:
    /// Takes the node on top of the pending stack one stage further.
    std::optional<TranslationErr> step() {
        const Pending p = pending_.back();
        if (p.stage == 0) {
            const auto whole = push_whole(p.node);
            if (!whole) return whole.error();
            if (*whole) {
                pending_.pop_back();
                return std::nullopt;
            }
        }
        switch (tree_.kind(p.node)) {
            case LpNodeKind::Add: return step_sum(false);
            case LpNodeKind::Sub: return step_sum(true);
            case LpNodeKind::Mul: return step_product();
            default: panic("LP conversion: unexpected node kind");
        }
    }

    /// Pushes the value of node `n` when it is a term or a product of terms,
    /// which are built at once: true then.
    std::expected<bool, TranslationErr> push_whole(LpNodeId n) {
        if (auto term = lp_detail::lp_term_of(tree_, n, vars_, env_)) {
            term->materialize_into(values_.emplace_back(Expression::empty(env_)));
            return true;
        }
        if (tree_.kind(n) != LpNodeKind::Mul || products_[std::to_underlying(n)] == 0) return false;
        Expression e = Expression::empty(env_);
        const auto written = lp_detail::write_product_of_terms(e, tree_, n, vars_, env_);
        if (!written) return std::unexpected(translation_error::non_finite_read(false, place_, written.error()));
        values_.push_back(std::move(e));
        return true;
    }

    /// An Add or Sub node: the value of its left operand, then the right one
    /// added into it (a term without a value of its own).
    std::optional<TranslationErr> step_sum(bool subtract) {
        Pending& p = pending_.back();
        const LpNodeId right = tree_.right(p.node);
        if (p.stage == 0) {
            p.stage = 1;
            pending_.push_back({tree_.left(p.node), 0});
            return std::nullopt;
        }
        if (p.stage == 1) {
            if (auto term = lp_detail::lp_term_of(tree_, right, vars_, env_)) {
                term->add_to(values_.back(), subtract);
                pending_.pop_back();
                return std::nullopt;
            }
            p.stage = 2;
            pending_.push_back({right, 0});
            return std::nullopt;
        }
        pending_.pop_back();
        const Expression value = pop_value();
        const auto done = subtract ? values_.back().sub_assign(value) : values_.back().add_assign(value);
        if (!done) return translation_error::different_environments();
        return std::nullopt;
    }

    /// A Mul node: the values of both operands, then their product.
    std::optional<TranslationErr> step_product() {
        Pending& p = pending_.back();
        if (p.stage < 2) {
            const LpNodeId operand = p.stage == 0 ? tree_.left(p.node) : tree_.right(p.node);
            ++p.stage;
            pending_.push_back({operand, 0});
            return std::nullopt;
        }
        pending_.pop_back();
        Expression right = pop_value();
        for (const Expression* operand : {&values_.back(), &right})
            if (auto refused = non_finite_in(*operand, place_)) return refused;
        auto product = Expression::mul(values_.back(), right);
        if (!product) return product_failure(product.error());
        values_.back() = std::move(*product);
        return std::nullopt;
    }

    static TranslationErr product_failure(ExprError error) {
        if (error.kind == ExprErrc::internal_panic) return translation_error::internal_panic(std::move(error.text));
        if (error.kind == ExprErrc::interrupted) return interrupted_error<TranslationErrc>();
        return translation_error::different_environments();
    }

    Expression pop_value() {
        Expression value = std::move(values_.back());
        values_.pop_back();
        return value;
    }

    const LpExprTree& tree_;
    const std::vector<VarId>& vars_;
    const EnvHandle& env_;
    std::string_view place_;
    const std::vector<std::uint8_t> products_;
    std::vector<Expression> values_;
    std::vector<Pending> pending_;
};

}  // namespace

std::expected<ExpressionBox, TranslationErr> lp_tree_to_expression(const LpExprTree& tree,
                                                                const LpConversionContext& context) {
    auto resolved = resolve_names(tree, context);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    return Evaluation(tree, *resolved, context).run();
}

}  // namespace orvane
