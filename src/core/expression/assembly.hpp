// Assembling an expression from parts its producer builds in canonical
// form, without the checks of ExpressionRestore: for a producer that holds
// the invariants by construction (the binary/spin exchange walk), with
// debug builds asserting them.
//
// The rows come one after the other, each the entries of one row ascending
// from the row's own index, over variables the linear part makes active;
// then the linear part, its active slots ascending. Costs: O(1) amortized
// per entry and per row given in ascending order (a row given out of order
// costs its share of one sort at finish()), O(active slots) for the linear
// part; no dense array.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "core/expression/expression.hpp"
#include "core/expression/quad_entry.hpp"

namespace orvane {

class ExpressionAssembly {
public:
    /// An expression of `env` that holds nothing yet.
    explicit ExpressionAssembly(EnvHandle env);

    /// Creates the quadratic part, with room for `rows` rows and `entries` entries.
    void reserve_quadratic(std::size_t rows, std::size_t entries);
    /// Space for up to `max` entries of the next row, at the end of the
    /// entries given so far (the quadratic part exists); valid until the next call.
    [[nodiscard]] std::span<QuadEntry> row_space(std::size_t max);
    /// The first `count` (> 0) entries of that space as row `row`; false
    /// (nothing kept) when that row holds entries already.
    [[nodiscard]] bool commit_row(VarId row, std::size_t count);
    /// The expression of constant `offset` and `size` slots whose active
    /// slots are `linear` (ids ascending, below `size`).
    [[nodiscard]] Expression finish(double offset, std::uint64_t size,
                                    std::span<const std::pair<VarId, double>> linear) &&;

private:
    Expression expr_;
};

}  // namespace orvane
