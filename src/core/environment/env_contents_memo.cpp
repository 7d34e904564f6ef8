/*
 * Tries handle identity, then the remembered pairs, and compares contents only when both fail.
 */
#include "core/environment/env_contents_memo.hpp"

namespace orvane {

std::expected<bool, EnvError> EnvContentsMemo::equal(const EnvHandle& a, const EnvHandle& b) {
    if (a.same(b)) return true;
    const Pair pair{a.identity(), b.identity()};
    if (pair == last_ || equal_.contains(pair)) return true;
    const std::expected<bool, EnvError> same = equal_contents(a, b);
    // Unequal or failed results are not remembered, so asking again compares again.
    if (!same || !*same) return same;
    equal_.insert(pair);
    last_ = pair;
    return true;
}

}  // namespace orvane
