// The running sum of many operands (quicksum).
//
// The items are added one after another, in their order, to one
// accumulator, as `acc += item` adds them (algebra.hpp): a sum of n terms
// costs their terms, never a copy of the growing sum per item.
//
// What a sum returns and raises, and in which order, is that of reading
// every item first and adding them afterwards, the environment being chosen
// only once reading is over. It need not hold every item, though: while
// reading, the caller offers each item that nothing else can observe (a
// number, a variable, an expression no one else holds), and the sum adds it
// at once when the outcome cannot differ:
//   - a number, always;
//   - a variable, or an expression without a diagonal entry (whose
//     reduction would read a variable type that later code could change),
//     whose environment is alive (neither locked nor poisoned) and is the
//     one the sum assumes: the start's, the active one when reading began,
//     or, when the environment is to be inferred, the first one met.
// Few-term items (`c * x`) are held and added in short batches, the same
// to the last bit as one at a time (Expression::add_smalls).
// The first item refused waits, and so does every item after it: the caller
// keeps them and hands them to add() once the environment is chosen. When
// the chosen environment is not the one the early additions assumed, the
// first early variable or expression is the item that fails, exactly as it
// would have in its turn.
//
// The environment of a sum without start: the active one when reading is
// over; else that of the last variable or expression among the items. Its
// failures come in this order: the reading's own error (when the
// environment is inferred, the scan of the items stops at it), then "start
// cannot be inferred", then the environments of the items, one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "core/environment/environment.hpp"
#include "core/expression/algebra.hpp"
#include "core/expression/lazy_expression.hpp"

namespace orvane::algebra {

class Summation {
public:
    /// A sum onto a copy of `start` (shared until the first addition changes it). O(1).
    static Summation onto(LazyExpression& start);
    /// A sum from nothing: in `active` when given, else in the environment
    /// the items show. O(1).
    static Summation from_nothing(std::optional<EnvHandle> active);

    /// While reading: an item that nothing else can observe. True when it
    /// was added; false when it must wait, and with it every later item
    /// (offer() then keeps answering false). O(the item's terms).
    bool offer(const Operand& item) {
        // The common item, few terms in the environment of the sum so far, inline.
        if (acc_ != nullptr && item.kind() == Operand::Kind::expression) {
            const LazyExpression* owned = item.owned();
            const SmallTerms* few = owned != nullptr ? owned->small() : nullptr;
            if (few != nullptr && owned->env().same(*assumed_) && !assumed_->locked() && !assumed_->poisoned()) {
                hold(*few);
                return true;
            }
        }
        return offer_other(item);
    }

    /// Whether choose_environment() needs the environment of the waiting
    /// items: no start and, now that reading is over, no active environment.
    [[nodiscard]] bool infers_environment(const std::optional<EnvHandle>& active) const noexcept {
        return !has_start_ && !active;
    }
    /// What ends a sum before its waiting items are added.
    enum class Settled : std::uint8_t { ready, reading_error_first };
    /// When reading is over: chooses the environment. `active` is the active
    /// environment now; `waiting_env` the environment of the last variable or
    /// expression among the waiting items (needed only when the environment
    /// is inferred); `reading_failed` whether reading ended with an error.
    /// reading_error_first: that error is raised now; otherwise the errors
    /// of the order above. O(early terms) when the early sum moves to an
    /// equal environment of another handle, else O(1).
    ExprResult<Settled> choose_environment(const std::optional<EnvHandle>& active,
                                           const std::optional<EnvHandle>& waiting_env, bool reading_failed);

    /// After choose_environment(): adds a waiting item, as `+=`; a refusal
    /// leaves the sum unchanged. O(the item's terms).
    ExprResult<void> add(const Operand& item);
    /// The sum.
    [[nodiscard]] LazyExpression take() &&;

private:
    Summation() = default;
    /// offer() of anything but few terms in the environment of the sum so far.
    bool offer_other(const Operand& item);
    /// Few terms for the early sum: kept, and added kBatch at a time
    /// (Expression::add_smalls) before anything else reads or changes the sum.
    void hold(const SmallTerms& t) {
        if (held_count_ == kBatch) add_held();
        held_.items[held_count_++] = t;
    }
    /// Adds the terms held so far to the early sum.
    void add_held();
    /// Refuses this item and every later one.
    bool wait() noexcept {
        waiting_ = true;
        acc_ = nullptr;
        return false;
    }

    bool has_start_ = false;
    /// The environment the early additions assume, once one is known.
    std::optional<EnvHandle> assumed_;
    /// The early sum; absent until the environment is known.
    std::optional<LazyExpression> sum_;
    /// The early numbers while no environment is known, added from 0.0 as an empty sum adds them.
    double numbers_ = 0.0;
    /// Whether a variable or expression was added early (its environment then matters).
    bool env_items_ = false;
    /// The environment of the last of those (the one inference would pick).
    std::optional<EnvHandle> last_env_;
    /// An item had to wait: every later one waits too.
    bool waiting_ = false;
    /// The early sum's value once a variable or expression was added to it
    /// (until choose_environment()): then every later early item goes there.
    Expression* acc_ = nullptr;
    static constexpr std::size_t kBatch = 16;
    /// Few terms not added to the early sum yet, in their order: items[0,
    /// held_count_). The rest is left unset: a sum is made per call and
    /// most hold fewer than kBatch terms.
    union Held {
        Held() noexcept {}  // NOLINT(modernize-use-equals-default): leaves the items unset
        SmallTerms items[kBatch];
    } held_;
    // An item's life begins where it is assigned, which takes a trivial copy.
    static_assert(std::is_trivially_copyable_v<SmallTerms>);
    std::size_t held_count_ = 0;
};

}  // namespace orvane::algebra
