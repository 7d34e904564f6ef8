// Rebuilding an expression from stored arrays (the decoder's path).
//
// The arrays are the dense form of an expression: the linear coefficients and
// active flags, the variable count, the number of quadratic rows with the
// entries of each row, and the higher-order terms in their stored order.
// Nothing read from outside is trusted: no size is reserved beyond what the
// given arrays hold, and finish() refuses arrays that contradict each other
// or the invariants every expression keeps:
//   - the coefficient and flag arrays differ in length, or exceed 2^32 slots;
//   - the variable count is not the number of set flags;
//   - a quadratic part whose row count is not the number of slots;
//   - a quadratic entry outside the slots, below its row, on an inactive
//     variable, or not above the row's previous neighbour;
//   - a higher-order term without indices, or with an index outside the
//     slots or inactive.
// Inactive slots may hold any value (negation and scaling leave -0.0 or NaN).
// Costs: O(slots) for the dense arrays, O(1) amortized per quadratic entry
// (appended in row order), O(length) expected per higher-order term.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/environment/environment.hpp"
#include "core/expression/expression_box.hpp"
#include "core/expression/value_change.hpp"
#include "core/expression/quad_entry.hpp"
#include "core/util/small_vector.hpp"
#include "core/variable/varid.hpp"

namespace orvane {

class ExpressionRestore {
public:
    /// The entries of a quadratic part, as it keeps them.
    using QuadraticEntries = SmallVector<QuadEntry, 1>;

    /// Starts from the constant, the dense linear arrays and the variable count.
    /// The arrays must outlive the restore.
    ExpressionRestore(EnvHandle env, double offset, std::span<const double> linear,
                      std::span<const std::uint8_t> active, std::uint64_t num_variables);
    /// The same from the dense arrays in sparse form: `slots` slots, of
    /// which `active` (ascending) hold `values`, the inactive ones +0.0 but
    /// where `changes` says otherwise (LinearPart::assign_sparse). The spans
    /// must outlive the restore. O(active + changes).
    ExpressionRestore(EnvHandle env, double offset, std::uint64_t slots, std::span<const VarId> active,
                      std::span<const double> values,
                      std::span<const ValueChange> changes,
                      std::uint64_t num_variables);

    /// Declares the quadratic part with `rows` rows; 0 means no quadratic part.
    void set_quadratic_rows(std::uint64_t rows);
    /// Room for `rows` quadratic rows and `entries` entries in all; the
    /// counts must be of what the caller holds (the arrays it appends from).
    void reserve_quadratic(std::size_t rows, std::size_t entries);
    /// Appends the entries of row `row` (ascending neighbours, none yet
    /// appended to that row) at once.
    void append_quadratic_row(VarId row, std::span<const QuadEntry> entries);
    /// The entries of the quadratic part, at once: row rows[k] holds the
    /// next lengths[k] of `entries` (rows ascending, none without entries,
    /// each row's neighbours ascending), which the part takes over.
    /// O(rows + entries).
    void set_quadratic_entries(std::span<const std::uint32_t> rows, std::span<const std::uint32_t> lengths,
                               QuadraticEntries&& entries);
    /// Declares the higher-order part when `terms` is not 0 (the count is not trusted further).
    void set_higher_order_terms(std::uint64_t terms);
    /// Sets the coefficient of the term of `indices` (any order); a term met
    /// again keeps its first place and takes the later coefficient.
    void set_higher_order(std::span<const VarId> indices, double coef);

    /// The expression, or nullopt when anything given contradicted the rest.
    [[nodiscard]] std::optional<ExpressionBox> finish() &&;

    /// Whether slot `id` is active in the arrays given. O(1) once a
    /// quadratic or higher-order part is declared (for sparse arrays a bit
    /// per slot is kept from then on), O(log active) before.
    [[nodiscard]] bool active(VarId id) const noexcept { return flagged(id); }

private:
    /// Whether slot `id` is flagged active in the arrays given (the caller keeps them alive).
    [[nodiscard]] bool flagged(VarId id) const noexcept {
        if (!sparse_) return index_of(id) < active_.size() && active_[index_of(id)] != 0;
        if (active_bits_.empty()) return std::binary_search(active_ids_.begin(), active_ids_.end(), id);
        const std::uint32_t i = index_of(id);
        return i / 64 < active_bits_.size() && (active_bits_[i / 64] >> (i % 64) & 1) != 0;
    }
    /// Keeps a bit per slot of sparse arrays, for the lookups of the terms.
    void index_active();

    /// Row `row` of `entries` (not empty) keeps the expression's invariants.
    [[nodiscard]] bool row_acceptable(VarId row, std::span<const QuadEntry> entries) const;

    ExpressionBox expr_;  ///< boxed, so that decoders need not see the expression's class
    bool sparse_ = false;                   ///< which of the two below says which slots are active
    std::span<const std::uint8_t> active_;  ///< dense: a flag per slot
    std::span<const VarId> active_ids_;     ///< sparse: the active slots, ascending
    std::vector<std::uint64_t> active_bits_;  ///< sparse, once terms come: a bit per slot up to the last active
    bool ok_ = true;
};

}  // namespace orvane
