// QCTRL results (bitstring distributions with a map from variable keys to
// bit positions) into solutions.
//
// A variable key names its column by the first bracketed number in it:
// "q[2]", "x[2][5]" and "y[+2]" all feed column 2 of the environment; the
// text around the brackets plays no part. Column i takes the character of
// each bitstring at the bit position mapped to the key numbered i, read
// from the left, as its digit value (0 to 9, stored unchanged).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/solution/bitstring_counts.hpp"
#include "core/solution/solution.hpp"
#include "core/solution/solution_error.hpp"
#include "core/solution/timing.hpp"
#include "translator/solution/result_translation_error.hpp"

namespace orvane {

/// Which of the four entries of a QCTRL result are present.
struct QctrlEntries {
    bool solution_bitstring = false;
    bool solution_bitstring_cost = false;
    bool final_bitstring_distribution = false;
    bool variables_to_bitstring_index_map = false;
};

/// The first entry missing, in the order of QctrlEntries' members:
/// missing_result_entry naming it. O(1).
[[nodiscard]] std::expected<void, ResultTranslationError> check_qctrl_entries(const QctrlEntries& entries);

/// The number in the leftmost match of `\[([^\]]+)\]` in `key`: decimal
/// digits with one optional leading '+', at most 2^64 - 1. A key without a
/// match, or a bracketed text of another form, is a fatal error.
/// O(key length).
[[nodiscard]] std::uint64_t parse_bracket_number(std::string_view key);

/// A variable key and its bit position, in the order the map gave them.
using KeyPositions = std::vector<std::pair<std::string, std::uint64_t>>;

/// A new solution over env's live variables (their columns and names, sense
/// Min, `timing`, no energies): one row per bitstring of `distribution`, in
/// its order, with its count. First the keys in order: their bracket numbers
/// (fatal errors of parse_bracket_number), a later key of the same number
/// replacing an earlier one. Then each bitstring in order: a character that
/// is no decimal digit, a position i below its length without a key numbered
/// i, or a key's bit position at or past its length is a fatal error. Then
/// the rows as Solution::from_u64_rows makes them: the first bitstring whose
/// length differs from the number of columns is sample_incorrect_length; each
/// digit is stored unchanged (it fits every column type). Locks env twice,
/// once for the columns, once for the names. O(key bytes + bitstring bytes
/// + the longest bitstring).
std::expected<Solution, SolutionError> qctrl_samples_to_solution(const BitstringCounts& distribution,
                                                                 const KeyPositions& index_map,
                                                                 std::optional<Timing> timing, const EnvHandle& env);

}  // namespace orvane
