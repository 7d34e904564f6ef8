#include "core/expression/restore.hpp"

#include "core/expression/expression_parts.hpp"

#include <algorithm>
#include <vector>

namespace orvane {

ExpressionRestore::ExpressionRestore(EnvHandle env, double offset, std::span<const double> linear,
                                     std::span<const std::uint8_t> active, std::uint64_t num_variables)
    : expr_(Expression::empty(std::move(env))), active_(active) {
    expr_.offset_ = offset;
    if (linear.size() != active.size() || linear.size() > std::uint64_t{UINT32_MAX} + 1) {
        ok_ = false;
        return;
    }
    expr_.lin().assign_dense(linear, active);
    ok_ = expr_.lin().count() == num_variables;
}

void ExpressionRestore::set_quadratic_rows(std::uint64_t rows, std::size_t listed) {
    if (rows == 0) return;
    if (rows != expr_.size()) ok_ = false;
    if (!expr_.quad()) expr_.quad().emplace();
    if (ok_) expr_.quad()->reserve_rows(std::min<std::uint64_t>(listed, rows));
}

void ExpressionRestore::append_quadratic(VarId row, VarId neighbour, double coef) {
    if (!ok_) return;
    if (!expr_.quad() || neighbour < row || !flagged(row) || !flagged(neighbour)) {
        ok_ = false;
        return;
    }
    auto& entries = expr_.quad()->row_for_append(row);
    if (!entries.empty() && entries.back().neighbour >= neighbour) {
        ok_ = false;
        return;
    }
    entries.push_back(QuadEntry{neighbour, coef});
}

void ExpressionRestore::append_quadratic_row(VarId row, std::span<const QuadEntry> entries) {
    if (!ok_ || entries.empty()) return;
    if (!expr_.quad() || !flagged(row)) {
        ok_ = false;
        return;
    }
    VarId last = row;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const VarId n = entries[k].neighbour;
        if (n < last || (k > 0 && n == last) || !flagged(n)) {
            ok_ = false;
            return;
        }
        last = n;
    }
    auto& stored = expr_.quad()->row_for_append(row);
    if (!stored.empty()) {
        ok_ = false;
        return;
    }
    stored.assign(entries.begin(), entries.end());
}

void ExpressionRestore::set_higher_order_terms(std::uint64_t terms) {
    if (terms != 0 && !expr_.ho()) expr_.ho().emplace();
}

void ExpressionRestore::set_higher_order(std::span<const VarId> indices, double coef) {
    if (!ok_) return;
    if (!expr_.ho() || indices.empty()) {
        ok_ = false;
        return;
    }
    for (const VarId id : indices)
        if (!flagged(id)) {
            ok_ = false;
            return;
        }
    expr_.higher_order_entry(indices) = coef;
}

std::optional<Expression> ExpressionRestore::finish() && {
    if (!ok_) return std::nullopt;
    expr_.normalize();
    return std::move(expr_);
}

}  // namespace orvane
