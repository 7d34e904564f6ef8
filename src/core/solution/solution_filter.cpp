#include "core/solution/solution_filter.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

/// Rows between two asks for interrupts in the loops that go row by row, the
/// work of reading one mask entry and of copying one flag list.
constexpr std::uint64_t kRowsPerAsk = 4096;
constexpr std::size_t kMaskEntryWork = 4;
constexpr std::size_t kFlagListWork = 64;

/// The kept rows of a mask, ascending, and the same rows as runs of
/// consecutive rows: copying by runs is cheaper when they are few and long.
/// Once an ask for interrupts says stop, `stopped` is set and every later
/// copy is left empty.
struct KeptRows {
    std::vector<std::uint64_t> rows;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  ///< [first, end)
    bool stopped = false;

    explicit KeptRows(const std::vector<bool>& mask) {
        for (std::uint64_t first = 0; first < mask.size(); first += kRowsPerAsk) {
            if (stop_for(kRowsPerAsk * kMaskEntryWork)) return;
            const std::uint64_t end = std::min<std::uint64_t>(first + kRowsPerAsk, mask.size());
            for (std::uint64_t row = first; row < end; ++row) {
                if (!mask[row]) continue;
                rows.push_back(row);
                if (!runs.empty() && runs.back().second == row)
                    ++runs.back().second;
                else
                    runs.emplace_back(row, row + 1);
            }
        }
    }

    /// Asks for interrupts after `work` more units; true (and stopped) when told to stop.
    bool stop_for(std::size_t work) noexcept { return stopped = interrupted(work); }

    /// The number of kept rows below `len`.
    [[nodiscard]] std::size_t below(std::size_t len) const {
        return static_cast<std::size_t>(std::lower_bound(rows.begin(), rows.end(), len) - rows.begin());
    }
};

/// The entries of `list` at the kept rows below its length (nothing once stopped).
template <class List>
List kept_entries(const List& list, KeptRows& kept) {
    const std::size_t n = kept.stopped ? 0 : kept.below(list.size());
    List out;
    if (n == 0 || kept.stop_for(n)) return out;
    if constexpr (std::is_same_v<typename List::value_type, bool> ||
                  !std::is_trivially_copyable_v<typename List::value_type>) {
        // Flags one by one, or flag lists each copied on its own.
        constexpr std::size_t work = std::is_same_v<typename List::value_type, bool> ? 1 : kFlagListWork;
        out.reserve(n);
        for (std::size_t first = 0; first < n; first += kRowsPerAsk) {
            if (kept.stop_for(kRowsPerAsk * work)) return List();
            const std::size_t end = std::min<std::size_t>(first + kRowsPerAsk, n);
            for (std::size_t i = first; i < end; ++i) out.push_back(list[kept.rows[i]]);
        }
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
std::optional<List> kept_entries(const std::optional<List>& list, KeptRows& kept) {
    if (!list) return std::nullopt;
    return kept_entries(*list, kept);
}

}  // namespace

std::expected<Solution, SolutionError> filter_by_mask(const Solution& s, const std::vector<bool>& mask) {
    if (mask.size() != s.n_samples) return std::unexpected(solution_error::filter_mask_length());
    KeptRows kept(mask);

    Solution out;
    out.samples.reserve(s.samples.size());
    for (const SampleColumn& column : s.samples)
        column.visit([&](const auto& col) {
            using Elements = std::remove_cvref_t<decltype(col)>;
            out.samples.push_back(SampleColumn(Elements{col.varid, kept_entries(col.data, kept)}));
        });
    out.sense = s.sense;
    out.timing = s.timing;
    out.variable_names = s.variable_names;
    out.counts = kept_entries(s.counts, kept);
    out.obj_values = kept_entries(s.obj_values, kept);
    out.raw_energies = kept_entries(s.raw_energies, kept);
    out.constraints = kept_entries(s.constraints, kept);
    out.variable_bounds = kept_entries(s.variable_bounds, kept);
    out.feasible = kept_entries(s.feasible, kept);
    if (kept.stopped || interrupted_at_end()) return std::unexpected(interrupted_error<SolutionErrc>());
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
