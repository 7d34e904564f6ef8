// Environments compared by content once per pair.
//
// Comparing two models or two constraint collections by content compares
// the environments of every pair of expressions, and those are nearly always
// the same two. The memo keeps the pairs found equal, so that each pair of
// environments is compared once per comparison of collections rather than
// once per expression, which would make the comparison grow with
// constraints × variables.
//
// Pairs are kept by the identity of their handles, so the memo must not
// outlive the comparison: the expressions compared keep those handles alive,
// and nothing changes an environment while their holders are locked.
#pragma once

#include <set>
#include <utility>

#include "core/environment/environment.hpp"

namespace orvane {

class EnvContentsMemo {
public:
    /// equal_contents(a, b), compared once for each pair found equal:
    /// O(variables) for a new pair (interrupted as equal_contents), O(log
    /// pairs) for one met before.
    [[nodiscard]] std::expected<bool, EnvError> equal(const EnvHandle& a, const EnvHandle& b);

private:
    using Pair = std::pair<const void*, const void*>;
    Pair last_{nullptr, nullptr};  ///< the pair found equal last: nearly every question
    std::set<Pair> equal_;         ///< every pair found equal
};

}  // namespace orvane
