/*
 * Gathers quadratic rows in the pool that the finished expression takes over by move. The calls
 * run reserve_quadratic(), then row_space() and commit_row() for each row, then finish() once,
 * which moves the members out.
 */
#include "core/expression/assembly.hpp"

#include "core/expression/expression.hpp"
#include "core/expression/expression_parts.hpp"
#include "core/panic.hpp"
#include "core/util/large_buffer.hpp"

namespace orvane {

ExpressionAssembly::ExpressionAssembly(EnvHandle env) : env_(std::move(env)) {}

void ExpressionAssembly::reserve_quadratic(std::size_t rows, std::size_t entries) {
    quadratic_ = true;
    rows_.reserve(rows);
    grow_pool(entries);
}

void ExpressionAssembly::grow_pool(std::size_t n) {
    if (n > UINT32_MAX) [[unlikely]] panic("expression part holds too many entries");
    const bool fresh = pool_.capacity() < n;
    pool_.resize(n, boost::container::default_init);
    // A large pool is filled right away: whole huge pages spare it most page faults.
    if (fresh) advise_huge_pages(pool_.data() + used_, (pool_.capacity() - used_) * sizeof(QuadEntry));
}

ExpressionBox ExpressionAssembly::finish(double offset, std::uint64_t size,
                                         std::span<const std::pair<VarId, double>> linear) && {
    Expression e = Expression::empty(std::move(env_));
    e.offset_ = offset;
    e.lin().assign_ascending(size, linear);
    if (quadratic_) {
        // row_space() may have grown the pool past the last committed row. The tail is cut because
        // the new part starts with rooms_ equal to used_, so leftover entries would count as waste
        // there.
        pool_.resize(used_);
        e.quad().emplace(std::move(rows_), std::move(pool_), used_);
    }
    e.normalize();
    return ExpressionBox(std::move(e));
}

}  // namespace orvane
