#include "core/solution/print_order.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

/// -1 when `a` comes first, +1 when `b` does, 0 when the key does not decide:
/// the larger value first, NaN after every number, two NaN undecided.
int compare_key(double a, double b) {
    const bool a_nan = std::isnan(a);
    const bool b_nan = std::isnan(b);
    if (a_nan || b_nan) return a_nan == b_nan ? 0 : (a_nan ? 1 : -1);
    if (a > b) return -1;
    if (a < b) return 1;
    return 0;
}

/// -1, 0 or +1 by the keys before the row index.
int compare_rows(const Solution& s, double factor, std::uint64_t a, std::uint64_t b) {
    if (s.feasible) {
        const bool fa = (*s.feasible)[a];
        const bool fb = (*s.feasible)[b];
        if (fa != fb) return fa ? -1 : 1;
    }
    if (s.obj_values)
        if (const int c = compare_key(factor * (*s.obj_values)[a], factor * (*s.obj_values)[b])) return c;
    if (s.raw_energies)
        if (const int c = compare_key(factor * (*s.raw_energies)[a], factor * (*s.raw_energies)[b])) return c;
    if (s.counts[a] != s.counts[b]) return s.counts[a] > s.counts[b] ? -1 : 1;
    return 0;
}

/// Every key with the row index last: a strict total order.
class RowOrder {
public:
    explicit RowOrder(const Solution& s) : s_(s), factor_(s.sense == Sense::Min ? -1.0 : 1.0) {}

    bool operator()(std::uint64_t a, std::uint64_t b) const {
        const int c = compare_rows(s_, factor_, a, b);
        return c != 0 ? c < 0 : a < b;
    }

private:
    const Solution& s_;
    double factor_;
};

}  // namespace

std::expected<void, SolutionError> check_print_lists(const Solution& s) {
    const auto check = [&](std::size_t len) { return Solution::check_length(len, s.n_samples); };
    if (auto ok = check(s.counts.size()); !ok) return ok;
    if (s.feasible)
        if (auto ok = check(s.feasible->size()); !ok) return ok;
    if (s.obj_values)
        if (auto ok = check(s.obj_values->size()); !ok) return ok;
    if (s.raw_energies)
        if (auto ok = check(s.raw_energies->size()); !ok) return ok;
    return {};
}

bool print_row_less(const Solution& s, double factor, std::uint64_t a, std::uint64_t b) {
    return compare_rows(s, factor, a, b) < 0;
}

std::expected<std::vector<std::uint64_t>, SolutionError> first_in_print_order(const Solution& s, std::uint64_t k) {
    if (auto ok = check_print_lists(s); !ok) return std::unexpected(std::move(ok.error()));
    const std::uint64_t n = s.n_samples;
    const RowOrder before(s);
    std::vector<std::uint64_t> rows;
    if (k >= n / 2) {
        rows.resize(n);
        for (std::uint64_t r = 0; r < n; ++r) rows[r] = r;
        std::sort(rows.begin(), rows.end(), before);
        rows.resize(std::min(k, n));
        return rows;
    }
    // One pass with a heap of the k best rows so far, the last of them on top.
    rows.reserve(k);
    for (std::uint64_t r = 0; r < k; ++r) rows.push_back(r);
    std::make_heap(rows.begin(), rows.end(), before);
    for (std::uint64_t r = k; r < n && k > 0; ++r) {
        if (!before(r, rows.front())) continue;
        std::pop_heap(rows.begin(), rows.end(), before);
        rows.back() = r;
        std::push_heap(rows.begin(), rows.end(), before);
    }
    std::sort_heap(rows.begin(), rows.end(), before);
    return rows;
}

std::expected<std::vector<std::uint64_t>, SolutionError> print_order(const Solution& s) {
    return first_in_print_order(s, s.n_samples);
}

}  // namespace orvane
