// Keeping some rows of a solution: by a mask, or by a predicate per row.
//
// The result is a new record that shares nothing with the source: the kept
// rows of every column and per-row list, the names, timing and sense copied,
// and the best row recomputed by the filter rule (not the rule of model
// evaluation): row 0, then each later row that is feasible and strictly
// better (smaller for Min, larger for Max; NaN is never better).
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/solution/solution.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {

/// The rows of `s` whose mask entry is true. The mask must have n_samples
/// entries; another length is the internal_panic filter_mask_length, and
/// nothing is built. Every list and column is paired with the mask up to the
/// shorter of the two; n_samples becomes the number of kept counts. Asks
/// for interrupts every few thousand rows and at the end: interrupted, and
/// nothing is returned (util/interrupt.hpp). O(size of the source), copying
/// only the kept entries.
[[nodiscard]] std::expected<Solution, SolutionError> filter_by_mask(const Solution& s, const std::vector<bool>& mask);

/// The best row of a filtered record: nothing without objective values or
/// feasibility or without paired rows; otherwise as described above. O(rows).
[[nodiscard]] std::optional<std::uint64_t> filtered_best_row(const Solution& s);

/// keep(row) for the rows 0, 1, ... in order, then filter_by_mask with the
/// answers. The first error that `keep` returns ends the walk (no later row
/// is asked) and is returned; checks for interrupts between rows, a row asked
/// about being some hundred steps (interrupted). O(rows) calls plus
/// filter_by_mask.
template <class Keep>
    requires std::invocable<Keep&, std::uint64_t>
[[nodiscard]] std::expected<Solution, SolutionError> filter_rows(const Solution& s, Keep&& keep) {
    InterruptCheck check;
    std::vector<bool> mask;
    mask.reserve(s.n_samples);
    for (std::uint64_t row = 0; row < s.n_samples; ++row) {
        if (check.before(work::kRow)) return std::unexpected(interrupted_error<SolutionErrc>());
        const std::expected<bool, SolutionError> kept = keep(row);
        if (!kept) return std::unexpected(kept.error());
        mask.push_back(*kept);
    }
    return filter_by_mask(s, mask);
}

}  // namespace orvane
