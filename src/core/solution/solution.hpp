// The solution record: the result set of one solver run, stored column by column.
//
// One typed value column per variable and, beside the columns, per-row
// counts, raw energies, objective values, constraint and bound flags and
// feasibility, plus the best row, the run's Timing, the variable names and the
// sense. Constructors start from an empty record and fill it through the
// operations below and by setting fields directly. A record is shared only
// through its SolutionHandle; the caller holds the handle's lock for the whole
// of every operation here (or the record is not yet shared).
//
// What a record may hold. Constructors keep counts, columns and names in
// step with n_samples and the number of columns, but `Solution._build` stores
// the per-row lists as given and blob readers may hold short lists, columns
// or name lists. Readers therefore use the checked reads below, which turn a
// read past the end into a SolutionError of kind internal_panic carrying the
// fatal text: the binding raises it after releasing the lock, so the record
// stays usable and nothing is read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/model/sense.hpp"
#include "core/shared_locked.hpp"
#include "core/solution/sample_column.hpp"
#include "core/solution/sample_value.hpp"
#include "core/solution/solution_error.hpp"
#include "core/solution/timing.hpp"
#include "core/util/text_hash.hpp"
#include "core/variable/varid.hpp"

namespace orvane {

/// One row's flags: one per constraint of the evaluating model, or one per variable.
using FlagRow = std::vector<bool>;

struct ColumnLayout;     // core/solution/solution_build.hpp
class SampleDicts;       // core/solution/sample_dicts.hpp
class BitstringCounts;   // core/solution/bitstring_counts.hpp

/// How a float sample value reaches a Binary, Spin or Integer column.
enum class IntegralValues : std::uint8_t {
    truncate,  ///< toward zero, as push_f64 converts
    nearest,   ///< rounded to the nearest integer first
};

struct Solution {
    std::vector<SampleColumn> samples;                    ///< one column per variable, in column order
    std::vector<std::uint64_t> counts;                    ///< per row: how often it occurred
    std::optional<std::vector<double>> raw_energies;      ///< per row: the solver's energy
    std::optional<std::vector<double>> obj_values;        ///< per row: the objective value
    std::optional<std::vector<FlagRow>> constraints;      ///< per row: one flag per constraint, satisfied
    std::optional<std::vector<FlagRow>> variable_bounds;  ///< per row: one flag per variable, within bounds
    std::optional<std::vector<bool>> feasible;            ///< per row: feasible
    std::optional<std::uint64_t> best_sample_idx;         ///< the best row
    std::optional<Timing> timing;                         ///< the run's timing
    std::uint64_t n_samples = 0;                          ///< number of rows
    std::vector<std::string> variable_names;              ///< one per column, in column order
    Sense sense = Sense::Min;                             ///< the sense of the run; not part of equality

    Solution() = default;

    // ---- building -------------------------------------------------------
    /// The record of a column layout (solution_build.hpp): for each
    /// component type at position p, the next column list of its type not yet
    /// taken, moved into a column with VarId p and named by the given name at
    /// p or by "b", "s", "i" or "r" and the type's own count; a ghost adds no
    /// column and no name and counts as length 0. The first entry's length
    /// gives n_samples; counts default to 1 per row; the other lists and the
    /// timing are stored as given, sense Min when absent, no best row.
    /// Failures, in the order met: names_length_mismatch; per entry a missing
    /// list (internal_panic with the index text) or a position above 2^32 - 1
    /// (internal_panic "value out of range for Index"), then
    /// column_length_mismatch; counts_length_mismatch. O(total size);
    /// the columns' values are moved, not copied.
    [[nodiscard]] static std::expected<Solution, SolutionError> build(ColumnLayout layout);
    /// One row per distinct sample (solution_from_data.cpp): the columns and
    /// names of env's live variables (one lock), room for one row per
    /// sample; each sample's values placed by name (a repeated name: the
    /// later value); the sample's count (counts[i], else 1); a sample equal
    /// value by value as doubles to an earlier row of this call (0.0 equals
    /// -0.0, NaN equals nothing) adds its count to that row and nothing else;
    /// another sample reads energies[i] when energies are given and is pushed
    /// through push_f64. Then sense and timing. Failures, in the order met:
    /// empty_data; per sample sample_unexpected_variable (its first unknown
    /// name), sample_incorrect_length (a live variable without a value),
    /// count_overflow (a merged count past 2^64 - 1), internal_panic with
    /// the index text (too few energies or counts), sample_incompatible_vtype;
    /// interrupted (util/interrupt.hpp) when told to stop between samples.
    /// O(entries + rows × columns) expected.
    ///
    /// With IntegralValues::nearest every value of a Binary, Spin or Integer
    /// column is first rounded to the nearest integer (halves away from
    /// zero), for solvers that report integral values off by their tolerance
    /// (0.9999999 for 1); with truncate it goes to push_f64 as given.
    [[nodiscard]] static std::expected<Solution, SolutionError> from_dicts(
        const SampleDicts& dicts, const EnvHandle& env, const std::optional<std::vector<std::uint64_t>>& counts,
        const std::optional<std::vector<double>>& energies, Sense sense, std::optional<Timing> timing,
        IntegralValues integral_values = IntegralValues::truncate);
    /// One row per bitstring, in order (solution_from_data.cpp): a Binary or
    /// Spin column per slot of env (slot index as VarId, slot name), room for
    /// one row per bitstring; bit_order "RTL" pairs the last byte with column
    /// 0, "LTR" the first; '0' stores 0 (Binary) or +1 (Spin), '1' stores 1 or
    /// -1; counts as given, raw_energies = energies unchanged, then sense and
    /// timing. Failures, in the order met: non_binary_environment (a slot
    /// neither Binary nor Spin, a removed one included; checked under env's
    /// lock even without bitstrings), invalid_bit_order, per bitstring
    /// sample_incorrect_length (a byte length other than the number of
    /// columns), unexpected_bitstring_char. O(slots + bytes).
    [[nodiscard]] static std::expected<Solution, SolutionError> from_counts(
        const BitstringCounts& data, const EnvHandle& env, std::string_view bit_order,
        std::optional<std::vector<double>> energies, Sense sense, std::optional<Timing> timing);
    /// Rows of unsigned integers for the result translators
    /// (solution_from_data.cpp): env's live columns and names with room for
    /// one row per row given; rows paired with counts up to the shorter list,
    /// each value through push_u64; sense Min, timing as given. Failures:
    /// sample_incorrect_length (a row of another length than the columns),
    /// sample_incompatible_vtype (the earlier columns then hold the row's
    /// values; the caller drops the record). O(slots + values).
    [[nodiscard]] static std::expected<Solution, SolutionError> from_u64_rows(
        const std::vector<std::vector<std::uint64_t>>& rows, const std::vector<std::uint64_t>& counts,
        std::optional<Timing> timing, const EnvHandle& env);
    /// Appends an empty column of `vtype` with `varid` and room for
    /// `capacity` values (a count checked against the caller's input); a
    /// ghost adds nothing. O(capacity).
    void add_empty_column(VarId varid, Vtype vtype, std::size_t capacity);
    /// Appends an empty column for every slot of `env` in slot order, with
    /// the slot index as VarId: removed slots get none, so VarIds keep slot
    /// numbers and may have gaps. Names are not set. Holds the environment's
    /// lock (tried; busy or poisoned is fatal) for the whole walk. O(slots + columns × capacity).
    void add_env_columns(const EnvHandle& env, std::size_t capacity);
    /// Appends a row: `values` one per column, each through push_f64, then
    /// `count`, and n_samples + 1. A length other than the number of columns:
    /// sample_incorrect_length; a value that does not fit its column:
    /// sample_incompatible_vtype. On failure the record is as it was. O(columns).
    std::expected<void, SolutionError> push_row(std::span<const double> values, std::uint64_t count);
    /// push_row, and appends `energy` to raw_energies (created when absent). O(columns).
    std::expected<void, SolutionError> push_row_with_energy(std::span<const double> values, std::uint64_t count,
                                                           double energy);

    /// Stores an evaluation: obj_values, constraints, variable_bounds and
    /// feasible as given (one entry per row; a row is feasible when every
    /// flag of its two flag rows is true, which the caller knows as it sets
    /// them), and the best row by the IEEE 754 total order following this
    /// record's sense: for Max the last of the greatest objective values,
    /// for Min the first of the smallest; feasibility plays no part; none
    /// without rows. O(rows).
    void store_evaluation(std::vector<double> objective, std::vector<FlagRow> constraint_flags,
                          std::vector<FlagRow> bound_flags, std::vector<bool> feasibility);
    /// The best row of `objective` as store_evaluation picks it for
    /// `sense`; none when it is empty. O(rows).
    [[nodiscard]] static std::optional<std::uint64_t> best_row(std::span<const double> objective, Sense sense);

    // ---- whole-record queries ------------------------------------------
    /// Each name mapped to its position as a VarId; a later duplicate wins;
    /// a position above 2^32 - 1 is fatal. O(names).
    [[nodiscard]] TextMap<VarId> names_to_varids() const;
    /// A deep copy that shares nothing with this record. O(size).
    [[nodiscard]] Solution clone() const { return *this; }
    /// clone() for a record of any size: the same copy of each field, with
    /// checks for interrupts between columns and between runs of the entries
    /// of every list: interrupted (util/interrupt.hpp). O(size).
    [[nodiscard]] std::expected<Solution, SolutionError> clone_interruptibly() const;
    /// Equality in this order, stopping at the first difference: columns
    /// (variant, VarId, values; Real and float lists as floats, so NaN never
    /// equal), counts, obj_values, raw_energies, constraints, variable_bounds,
    /// feasible, best_sample_idx, timing (Timing::eq), n_samples,
    /// variable_names. The sense is not compared. O(size).
    [[nodiscard]] bool eq(const Solution& other) const;

    // ---- checked reads ---------------------------------------------------
    /// `row` below n_samples; otherwise internal_panic "called `Option::unwrap()` on a `None` value". O(1).
    [[nodiscard]] std::expected<void, SolutionError> check_row(std::uint64_t row) const;
    /// Column `k`; past the columns: internal_panic with the index text. O(1).
    [[nodiscard]] std::expected<const SampleColumn*, SolutionError> column(std::size_t k) const;
    /// The value of column `k` at `row`; a missing column or row: the index text. O(1).
    [[nodiscard]] std::expected<SampleValue, SolutionError> value(std::size_t k, std::uint64_t row) const;
    /// The name of column `k`; past the names: the index text. O(1).
    [[nodiscard]] std::expected<const std::string*, SolutionError> name(std::size_t k) const;
    /// Position `k` as a VarId; above 2^32 - 1: internal_panic "value out of range for Index". O(1).
    [[nodiscard]] static std::expected<VarId, SolutionError> position_id(std::size_t k);
    /// Entry `row` of a per-row list of scalars (counts, energies,
    /// objective values, feasibility); past its end: the index text. O(1).
    template <class List>
        requires std::is_scalar_v<typename List::value_type>
    [[nodiscard]] static std::expected<typename List::value_type, SolutionError> entry(const List& list,
                                                                                       std::uint64_t row);
    /// Row `row` of per-row flag lists; past the end: the index text. O(1).
    [[nodiscard]] static std::expected<const FlagRow*, SolutionError> flag_row(const std::vector<FlagRow>& rows,
                                                                               std::uint64_t row);
    /// Success when a list of `len` entries holds every row below `rows`;
    /// otherwise the index text for the first missing row. For loops that
    /// check a list once and then read it directly. O(1).
    [[nodiscard]] static std::expected<void, SolutionError> check_length(std::size_t len, std::uint64_t rows);

    // ---- cursors ----------------------------------------------------------
    /// While `row` < n_samples: fills `out` with the values of row `row` in
    /// column order, advances `row` and returns true; afterwards returns false
    /// and leaves both. A column without the row fails with the index text;
    /// `row` stays and `out` holds the values read before it. O(columns).
    std::expected<bool, SolutionError> next_row_values(std::uint64_t& row, std::vector<SampleValue>& out) const;

private:
    /// Copies each field of `from` into the same field of `to`, a new record,
    /// by copy(from_field, to_field), in declaration order; false as soon as
    /// a copy returns false, the fields before it copied. For
    /// clone_interruptibly; plain copies are the compiler's.
    template <class Copy>
    static bool copy_fields(const Solution& from, Solution& to, Copy&& copy);
};

using SolutionHandle = SharedLocked<Solution>;

/// Writes the debug record of `s`: "Solution" with its twelve fields in
/// declaration order (columns as in write_debug(SampleColumn), names
/// quoted, sense "Min"/"Max", timing "None" or "Some(Timing { ... })").
void write_debug(text::DebugWriter& w, const Solution& s);
/// The debug text of `s`, compact or pretty.
[[nodiscard]] std::string solution_debug(const Solution& s, bool pretty);

// ======================================================================
// Definitions
// ======================================================================

template <class List>
    requires std::is_scalar_v<typename List::value_type>
std::expected<typename List::value_type, SolutionError> Solution::entry(const List& list, std::uint64_t row) {
    if (row >= list.size()) [[unlikely]]
        return std::unexpected(solution_error::index_out_of_bounds(list.size(), row));
    return list[row];
}

}  // namespace orvane
