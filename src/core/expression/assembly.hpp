// Assembling an expression from parts its producer builds in canonical
// form, without the checks of ExpressionRestore: for a producer that holds
// the invariants by construction (the binary/spin exchange walk), with
// debug builds asserting them.
//
// The rows come one after the other, each the entries of one row ascending
// from the row's own index, over variables the linear part makes active;
// then the linear part, its active slots ascending. The rows are written
// back to back where the result keeps them. Costs: O(1) amortized per entry
// and per row given in ascending order (a row given out of order costs its
// share of one sort at finish()), O(active slots) for the linear part; no
// dense array.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <utility>

#include "core/environment/environment.hpp"
#include "core/expression/detail/quadratic_part.hpp"
#include "core/expression/expression_box.hpp"
#include "core/expression/quad_entry.hpp"

namespace orvane {

class ExpressionAssembly {
public:
    /// An expression of `env` that holds nothing yet.
    explicit ExpressionAssembly(EnvHandle env);

    /// Makes the expression hold a quadratic part, with room for `rows` rows
    /// and `entries` entries.
    void reserve_quadratic(std::size_t rows, std::size_t entries);
    /// Space for up to `max` entries of the next row, after those of the
    /// rows given so far (reserve_quadratic() was called); valid until the
    /// next call.
    [[nodiscard]] std::span<QuadEntry> row_space(std::size_t max) {
        assert(quadratic_);
        if (used_ + max > pool_.size()) grow_pool(used_ + max);
        return {pool_.data() + used_, max};
    }
    /// The first `count` (> 0) entries of that space as row `row`; false
    /// (nothing kept) when that row holds entries already.
    [[nodiscard]] bool commit_row(VarId row, std::size_t count) {
        assert(count > 0 && !(pool_[used_].neighbour < row));
        if (!rows_.above_all(row) && rows_.find(row) != nullptr) return false;
        rows_.insert_new(row, expression_detail::RowPlace{static_cast<std::uint32_t>(used_),
                                                          static_cast<std::uint32_t>(count),
                                                          static_cast<std::uint32_t>(count)});
        used_ += count;
        return true;
    }
    /// The expression of constant `offset` and `size` slots whose active
    /// slots are `linear` (ids ascending, below `size`).
    [[nodiscard]] ExpressionBox finish(double offset, std::uint64_t size,
                                       std::span<const std::pair<VarId, double>> linear) &&;

private:
    /// The pool grown to `n` entries; past 2^32 entries a fatal error.
    void grow_pool(std::size_t n);

    EnvHandle env_;
    bool quadratic_ = false;
    expression_detail::QuadraticPart::Rows rows_;
    expression_detail::QuadraticPart::Pool pool_;
    std::size_t used_ = 0;  ///< entries of the rows given so far, at the front of pool_
};

}  // namespace orvane
