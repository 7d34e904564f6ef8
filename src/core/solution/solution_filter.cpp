#include "core/solution/solution_filter.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

/// The kept rows of a mask, ascending, and the same rows as runs of
/// consecutive rows: copying by runs is cheaper when they are few and long.
/// Read in runs of the mask, each after a check of `check`; once it says
/// stop, the rows are left short and every later copy empty.
struct KeptRows {
    std::vector<std::uint64_t> rows;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  ///< [first, end)

    KeptRows(const std::vector<bool>& mask, InterruptCheck& check) {
        (void)check.in_runs(mask.size(), work::kEntry, [&](std::size_t first, std::size_t end) {
            auto flag = mask.begin() + static_cast<std::ptrdiff_t>(first);
            for (std::uint64_t row = first; row < end; ++row, ++flag) {
                if (!*flag) continue;
                rows.push_back(row);
                if (!runs.empty() && runs.back().second == row)
                    ++runs.back().second;
                else
                    runs.emplace_back(row, row + 1);
            }
        });
    }

    /// The number of kept rows below `len`.
    [[nodiscard]] std::size_t below(std::size_t len) const {
        return static_cast<std::size_t>(std::lower_bound(rows.begin(), rows.end(), len) - rows.begin());
    }
};

/// The entries of `list` at the kept rows below its length (nothing once `check` said stop).
template <class List>
List kept_entries(const List& list, const KeptRows& kept, InterruptCheck& check) {
    const std::size_t n = check.stopped() ? 0 : kept.below(list.size());
    List out;
    if (n == 0 || check.before(n * work::kElement)) return out;
    if constexpr (std::is_same_v<typename List::value_type, bool> ||
                  !std::is_trivially_copyable_v<typename List::value_type>) {
        // Flags one by one, or flag lists each copied on its own.
        constexpr std::size_t entry_work =
            std::is_same_v<typename List::value_type, bool> ? work::kElement : work::kTerm;
        out.reserve(n);
        const bool stopped = check.in_runs(n, entry_work, [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i) out.push_back(list[kept.rows[i]]);
        });
        if (stopped) return List();
    } else if (kept.runs.size() * 8 <= n) {
        out.reserve(n);
        for (const auto& [first, end] : kept.runs) {
            if (first >= list.size()) break;
            out.insert(out.end(), list.begin() + static_cast<std::ptrdiff_t>(first),
                       list.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(end, list.size())));
        }
    } else {
        out.resize(n);
        // Plain pointers: a store through a byte element may alias anything,
        // which would make the compiler reload every vector on each step.
        using T = typename List::value_type;
        const T* __restrict from = list.data();
        const std::uint64_t* __restrict rows = kept.rows.data();
        T* __restrict to = out.data();
        for (std::size_t i = 0; i < n; ++i) to[i] = from[rows[i]];
    }
    return out;
}

template <class List>
std::optional<List> kept_entries(const std::optional<List>& list, const KeptRows& kept, InterruptCheck& check) {
    if (!list) return std::nullopt;
    return kept_entries(*list, kept, check);
}

}  // namespace

std::expected<Solution, SolutionError> filter_by_mask(const Solution& s, const std::vector<bool>& mask) {
    if (mask.size() != s.n_samples) return std::unexpected(solution_error::filter_mask_length());
    InterruptCheck check;
    const KeptRows kept(mask, check);

    Solution out;
    out.samples.reserve(s.samples.size());
    for (const SampleColumn& column : s.samples)
        column.visit([&](const auto& col) {
            using Elements = std::remove_cvref_t<decltype(col)>;
            out.samples.push_back(SampleColumn(Elements{col.varid, kept_entries(col.data, kept, check)}));
        });
    out.sense = s.sense;
    out.timing = s.timing;
    out.variable_names = s.variable_names;
    out.counts = kept_entries(s.counts, kept, check);
    out.obj_values = kept_entries(s.obj_values, kept, check);
    out.raw_energies = kept_entries(s.raw_energies, kept, check);
    out.constraints = kept_entries(s.constraints, kept, check);
    out.variable_bounds = kept_entries(s.variable_bounds, kept, check);
    out.feasible = kept_entries(s.feasible, kept, check);
    if (check.at_end()) return std::unexpected(interrupted_error<SolutionErrc>());
    out.n_samples = out.counts.size();
    out.best_sample_idx = filtered_best_row(out);
    return out;
}

std::optional<std::uint64_t> filtered_best_row(const Solution& s) {
    if (!s.obj_values || !s.feasible) return std::nullopt;
    const std::vector<double>& obj = *s.obj_values;
    const std::vector<bool>& feasible = *s.feasible;
    const std::size_t m = std::min(obj.size(), feasible.size());
    if (m == 0) return std::nullopt;
    const bool maximize = s.sense == Sense::Max;
    std::uint64_t best = 0;
    for (std::uint64_t i = 1; i < m; ++i)
        if (feasible[i] && (maximize ? obj[i] > obj[best] : obj[i] < obj[best])) best = i;
    return best;
}

}  // namespace orvane
