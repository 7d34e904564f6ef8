/*
 * Adds items to one running sum while they are still being read, and settles the environment
 * afterwards. Few-term items gather in a small buffer, and add_held() empties it before anything
 * else touches the sum, so that the items count in their order. Once one item is refused, nothing
 * more is taken early. choose_environment() must run between the last offer and the first add(),
 * because sum_ can be absent until then; take() comes last.
 */
#include "core/expression/summation.hpp"

#include <utility>

namespace orvane::algebra {
namespace {

bool alive(const EnvHandle& env) { return !env.locked() && !env.poisoned(); }

}  // namespace

Summation Summation::onto(LazyExpression& start) {
    Summation s;
    s.has_start_ = true;
    s.sum_.emplace(start.shared_copy());
    s.assumed_ = s.sum_->env();
    return s;
}

Summation Summation::from_nothing(std::optional<EnvHandle> active) {
    Summation s;
    if (active) {
        s.sum_.emplace(Expression::empty(*active));
        s.assumed_ = std::move(active);
    }
    return s;
}

// The early return also covers an absent sum_: terms are held only once sum_ exists, so a count
// above 0 makes the dereference valid.
void Summation::add_held() {
    if (held_count_ == 0) return;
    sum_->mutate().add_smalls(std::span<const SmallTerms>(held_.items, held_count_));
    held_count_ = 0;
}

bool Summation::offer_other(const Operand& item) {
    if (waiting_) return false;
    // Held terms can carry constants, so they go in before a number. With 1e16 held and then the
    // numbers -1e16 and 1, the constant ends at 1; with the numbers added first it would end at 0.
    add_held();
    switch (item.kind()) {
        case Operand::Kind::number:
            if (sum_) {
                Expression& acc = sum_->mutate();
                acc.set_offset(acc.offset() + item.number());
            } else {
                numbers_ = numbers_ + item.number();
            }
            return true;
        case Operand::Kind::variable:
        case Operand::Kind::expression: break;
        case Operand::Kind::unsupported: return wait();
    }
    const SmallTerms* few = nullptr;
    const Expression* expr = nullptr;
    if (item.kind() == Operand::Kind::expression) {
        LazyExpression* owned = item.owned();
        few = owned != nullptr ? owned->small() : nullptr;
        if (few == nullptr) {
            expr = &item.expression();
            if (expr->has_diagonal()) return wait();
        }
    }
    const EnvHandle& env = item.env();
    const bool same_handle = assumed_ && assumed_->same(env);
    // The cheap handle test comes first, and ids are read only after both environments proved
    // alive. A mismatch is no error here: the item waits, and add() reports it in its turn.
    if (!alive(env) || (assumed_ && !same_handle && (!alive(*assumed_) || env_id(*assumed_) != env_id(env))))
        return wait();
    if (!assumed_) {
        assumed_ = env;
        Expression empty = Expression::empty(env);
        // Numbers met before the first environment become the constant: 2, 3, then x gives 5 + x.
        empty.set_offset(numbers_);
        sum_.emplace(std::move(empty));
    }
    // The environments were compared above and `expr` has no diagonal entry
    // (few terms never have one): the additions need neither the comparison
    // again nor a type.
    Expression& acc = sum_->mutate();
    if (item.kind() == Operand::Kind::variable) acc.add_linear(item.variable().id, 1.0);
    else if (few != nullptr) hold(*few);
    else acc.add_assign_typed(*expr, false, {});
    env_items_ = true;
    if (!last_env_ || !last_env_->same(env)) last_env_ = env;
    acc_ = assumed_->same(env) ? &acc : nullptr;
    return true;
}

ExprResult<Summation::Settled> Summation::choose_environment(const std::optional<EnvHandle>& active,
                                                             const std::optional<EnvHandle>& waiting_env,
                                                             bool reading_failed) {
    add_held();
    // acc_ points into sum_, which may be replaced below.
    acc_ = nullptr;
    if (has_start_) return Settled::ready;
    std::optional<EnvHandle> env = active;
    if (!env) {
        // Waiting items all come after the early ones, so their environment, when there is one, is
        // the last met.
        env = waiting_env ? waiting_env : last_env_;
        if (reading_failed) return Settled::reading_error_first;
    }
    if (!env) return std::unexpected(expr_error::start_cannot_be_inferred());
    if (env_items_) {
        if (!same_environment(*env, *assumed_)) return std::unexpected(expr_error::different_envs());
        // The environment is equal but the handle differs: the sum is rebuilt so that the result
        // carries the chosen handle.
        if (!env->same(*assumed_)) sum_.emplace(sum_->get().clone_with_env(*env));
        return Settled::ready;
    }
    Expression empty = Expression::empty(std::move(*env));
    // Only numbers came early, so just the constant moves. If 5 was added under one active
    // environment and another is active now, the sum starts as 5 in the new one.
    empty.set_offset(sum_ ? sum_->get().offset() : numbers_);
    sum_.emplace(std::move(empty));
    return Settled::ready;
}

ExprResult<void> Summation::add(const Operand& item) {
    add_held();
    return add_assign(sum_->mutate(), item);
}

LazyExpression Summation::take() && {
    add_held();
    return std::move(*sum_);
}

}  // namespace orvane::algebra
