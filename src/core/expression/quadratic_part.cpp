/*
 * Finds, inserts, scales and removes coefficients in a sparse table that stores the pair {i, j}
 * once. Single-entry access locates the row, then bisects it by neighbour, so an insertion has to
 * keep its row sorted. The bulk passes visit rows in storage order, since they treat entries
 * independently of each other.
 */
#include "core/expression/quadratic_part.hpp"

#include <algorithm>

namespace orvane::expression_detail {
namespace {

template <class Row>
auto lower_neighbour(Row& row, VarId k) {
    return std::lower_bound(row.begin(), row.end(), k, [](const QuadEntry& e, VarId v) { return e.neighbour < v; });
}

}  // namespace

std::size_t QuadraticPart::entry_count() const {
    std::size_t n = 0;
    for (const auto& slot : rows_.slots()) n += slot.value.size();
    return n;
}

double& QuadraticPart::entry(VarId r, VarId k) {
    QuadRow& row = row_for_append(r);
    // Ascending writes end here without a search: with neighbours 2 and 5 stored, 8 is appended,
    // while 4 goes on to the bisection.
    if (row.empty() || row.back().neighbour < k) return row.emplace_back(QuadEntry{k, 0.0}).coef;
    const auto it = lower_neighbour(row, k);
    if (it != row.end() && it->neighbour == k) return it->coef;
    return row.insert(it, QuadEntry{k, 0.0})->coef;
}

double QuadraticPart::coefficient(VarId i, VarId j) const {
    const VarId r = std::min(i, j);
    const VarId k = std::max(i, j);
    const QuadRow* row = rows_.find(r);
    if (row == nullptr) return 0.0;
    const auto it = lower_neighbour(*row, k);
    return it != row->end() && it->neighbour == k ? it->coef : 0.0;
}

void QuadraticPart::prune_zeros() {
    for (auto& slot : rows_.slots()) {
        QuadRow& row = slot.value;
        row.erase(std::remove_if(row.begin(), row.end(), [](const QuadEntry& e) { return e.coef == 0.0; }), row.end());
    }
    // Has to follow the removal of entries, because has_entries() asks whether rows exist, not
    // what they hold.
    rows_.erase_if([](VarId, const QuadRow& row) { return row.empty(); });
}

void QuadraticPart::scale(double x) {
    for (auto& slot : rows_.slots())
        for (QuadEntry& e : slot.value) e.coef = e.coef * x;
}

void QuadraticPart::negate() {
    for (auto& slot : rows_.slots())
        for (QuadEntry& e : slot.value) e.coef = -e.coef;
}

void QuadraticPart::drop_rows_from(std::uint64_t n) {
    rows_.erase_if([n](VarId r, const QuadRow&) { return index_of(r) >= n; });
}

}  // namespace orvane::expression_detail
