// One sample: a view of one row of a solution, or a self-contained copy.
//
// A view holds the solution's handle and a row index and reads the record
// afresh at every access; its readers take the locked record from the caller.
// An owned sample holds its names, values and VarIds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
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

/// The outcome of evaluating one sample on a model: every field is filled by
/// the evaluation, but readers still cope with absent ones.
struct OwnedResult {
    SampleOwned sample;
    std::optional<double> obj_value;
    std::optional<FlagRow> constraint_satisfaction;       ///< one flag per model constraint, in order
    std::optional<FlagRow> variable_bounds_satisfaction;  ///< one flag per variable
    std::optional<bool> feasible;
};

/// A sample as one operation reads it: row `row` of a solution whose lock the
/// caller holds, or an owned sample. Borrowed for that operation only.
/// Positions k address the solution's columns or the owned `actual`.
class SampleRef {
public:
    SampleRef(const Solution& locked, std::uint64_t row) noexcept : solution_(&locked), row_(row) {}
    explicit SampleRef(const SampleOwned& owned) noexcept : owned_(&owned) {}

    [[nodiscard]] bool is_view() const noexcept { return solution_ != nullptr; }
    /// A view's row below n_samples; otherwise internal_panic "called
    /// `Option::unwrap()` on a `None` value". Always fine for an owned sample. O(1).
    [[nodiscard]] std::expected<void, SolutionError> check_row() const;
    /// The number of values: the solution's columns, or the entries of `actual`. O(1).
    [[nodiscard]] std::size_t value_count() const noexcept;
    /// len(): the solution's columns, or the owned sample's names. O(1).
    [[nodiscard]] std::size_t length() const noexcept;
    /// The value at position k. A view without column k or whose column k
    /// is shorter than the row: internal_panic "called `Option::unwrap()` on a
    /// `None` value"; an owned sample without entry k: the index text. O(1).
    [[nodiscard]] std::expected<SampleValue, SolutionError> value_at(std::size_t k) const;
    /// The value at position k when there is one. O(1).
    [[nodiscard]] std::optional<SampleValue> get(std::size_t k) const noexcept;
    /// The first position whose name equals `name` byte for byte; nothing for
    /// an absent name and for a view whose row is not below n_samples. O(names).
    [[nodiscard]] std::optional<std::size_t> position_of(std::string_view name) const noexcept;
    /// The first position whose VarId is `id` (a view: the column with that
    /// VarId; owned: its entry in `var_indices`). O(values).
    [[nodiscard]] std::optional<std::size_t> position_of(VarId id) const noexcept;
    /// Positions that have both a value and a name: the smaller of the two
    /// counts. O(1).
    [[nodiscard]] std::size_t named_count() const noexcept;
    /// The name at position k < named_count(). O(1).
    [[nodiscard]] std::string_view name_at(std::size_t k) const noexcept;
    /// A copy of the names: the solution's, or the owned sample's. O(names).
    [[nodiscard]] std::vector<std::string> names() const {
        return is_view() ? solution_->variable_names : owned_->variable_names;
    }
    /// The VarId of every value, in position order. O(values).
    [[nodiscard]] std::vector<VarId> var_ids() const;

private:
    const Solution* solution_ = nullptr;
    std::uint64_t row_ = 0;
    const SampleOwned* owned_ = nullptr;
};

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
