// One sample: a view of one row of a solution, or a self-contained copy.
//
// A view holds the solution's handle and a row index and reads the record
// afresh at every access; its readers take the locked record from the caller.
// An owned sample holds its names, values and VarIds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "core/solution/sample_value.hpp"
#include "core/solution/solution.hpp"
#include "core/variable/varid.hpp"

namespace orvane {

/// A self-contained sample; copied whole.
struct SampleOwned {
    std::vector<std::string> variable_names;
    std::vector<SampleValue> actual;  ///< never holds the end marker
    std::vector<VarId> var_indices;
};

/// Row `row` of the solution behind `solution`.
struct SampleView {
    SolutionHandle solution;
    std::uint64_t row = 0;
};

using Sample = std::variant<SampleView, SampleOwned>;

/// The cursor of a view: the value of column `position` at `row` of `locked`
/// (the record whose lock the caller holds), advancing `position`; once
/// `position` reaches the number of columns, the end marker, and `position`
/// stays. A column without the row, or a position above 2^32 - 1: the
/// internal_panic error, and `position` stays. O(1).
[[nodiscard]] std::expected<SampleValue, SolutionError> next_value(const Solution& locked, std::uint64_t row,
                                                                   std::size_t& position);
/// The cursor of an owned sample: entry `position` of `actual`, advancing
/// `position`, or the end marker past the last one. O(1).
[[nodiscard]] SampleValue next_value(const SampleOwned& sample, std::size_t& position);

}  // namespace orvane
