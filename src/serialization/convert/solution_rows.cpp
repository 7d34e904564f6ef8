/*
 * Caps a claimed row count by message size and reduces per-row flags to one verdict per row, where
 * a single false flag makes the row infeasible.
 */
#include "serialization/convert/solution_rows.hpp"

#include <algorithm>

namespace orvane::ser {
namespace {

// An empty row has no false flag, so it counts as true.
bool all_true(const FlagRow& row) { return std::find(row.begin(), row.end(), false) == row.end(); }

}  // namespace

std::expected<void, SerError> check_num_samples(std::uint64_t num_samples, std::uint64_t message_size) {
    // A 10-byte message passes 80 rows and refuses 81; saturating keeps a huge size from wrapping
    // to a small cap.
    if (num_samples > saturating_mul(message_size, 8)) [[unlikely]]
        return std::unexpected(ser_error::num_samples_beyond_message(num_samples, message_size));
    return {};
}

std::vector<bool> rows_feasible(const std::vector<FlagRow>& constraints, const std::vector<FlagRow>& variable_bounds) {
    const std::size_t rows = std::min(constraints.size(), variable_bounds.size());
    std::vector<bool> out(rows);
    for (std::size_t r = 0; r < rows; ++r) out[r] = all_true(constraints[r]) && all_true(variable_bounds[r]);
    return out;
}

std::vector<bool> rows_feasible(const std::vector<FlagRow>& flags) {
    std::vector<bool> out(flags.size());
    for (std::size_t r = 0; r < flags.size(); ++r) out[r] = all_true(flags[r]);
    return out;
}

}  // namespace orvane::ser
