#include "core/expression/assembly.hpp"

#include <cassert>

#include "core/expression/expression_parts.hpp"

namespace orvane {

ExpressionAssembly::ExpressionAssembly(EnvHandle env) : expr_(Expression::empty(std::move(env))) {}

void ExpressionAssembly::reserve_quadratic(std::size_t rows, std::size_t entries) {
    if (!expr_.quad()) expr_.quad().emplace();
    expr_.quad()->reserve(rows, entries);
}

std::span<QuadEntry> ExpressionAssembly::row_space(std::size_t max) {
    assert(expr_.quad());
    return expr_.quad()->open_row(max);
}

bool ExpressionAssembly::commit_row(VarId row, std::size_t count) {
    expression_detail::QuadraticPart& q = *expr_.quad();
#ifndef NDEBUG
    const std::span<const QuadEntry> written = q.open_entries().first(count);
    for (std::size_t k = 0; k < written.size(); ++k)
        assert(k == 0 ? !(written[k].neighbour < row) : written[k - 1].neighbour < written[k].neighbour);
#endif
    return count != 0 && q.close_row(row, count);
}

Expression ExpressionAssembly::finish(double offset, std::uint64_t size,
                                      std::span<const std::pair<VarId, double>> linear) && {
    expr_.offset_ = offset;
    expr_.lin().assign_ascending(size, linear);
    expr_.normalize();
    return std::move(expr_);
}

}  // namespace orvane
