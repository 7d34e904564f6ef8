/*
 * Builds an expression step by step from decoded arrays and refuses it if a check fails. A
 * constructor fills the linear part, whose active slots the later checks rely on; the quadratic
 * and higher-order parts must be declared before their entries are given. A failed check clears
 * ok_, which no later step sets again, so the steps that add entries do nothing from then on and
 * finish() returns no expression.
 */
#include "core/expression/restore.hpp"

#include "core/expression/detail/quadratic_part.hpp"
#include "core/expression/expression_parts.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace orvane {

ExpressionRestore::ExpressionRestore(EnvHandle env, double offset, std::span<const double> linear,
                                     std::span<const std::uint8_t> active, std::uint64_t num_variables)
    : expr_(Expression::empty(std::move(env))), active_(active) {
    expr_->offset_ = offset;
    // Slot ids have 32 bits, so 2^32 slots are the limit, with ids 0 to 4294967295. The sum is
    // made in 64 bits because it would wrap to 0 in 32.
    if (linear.size() != active.size() || linear.size() > std::uint64_t{UINT32_MAX} + 1) {
        ok_ = false;
        return;
    }
    expr_->lin().assign_dense(linear, active);
    ok_ = expr_->lin().count() == num_variables;
}

ExpressionRestore::ExpressionRestore(EnvHandle env, double offset, std::uint64_t slots, std::span<const VarId> active,
                                     std::span<const double> values,
                                     std::span<const ValueChange> changes,
                                     std::uint64_t num_variables)
    : expr_(Expression::empty(std::move(env))), sparse_(true), active_ids_(active) {
    expr_->offset_ = offset;
    // Looking at the last id covers the others because the caller gives them in ascending order.
    // The emptiness test has to come before back().
    if (active.size() != values.size() || slots > std::uint64_t{UINT32_MAX} + 1 ||
        (!active.empty() && index_of(active.back()) >= slots)) {
        ok_ = false;
        return;
    }
    expr_->lin().assign_sparse(slots, active, values, changes);
    ok_ = expr_->lin().count() == num_variables;
}

void ExpressionRestore::index_active() {
    // Both declaring functions call this, so a second call finds the bits built and returns.
    // Without active ids there is no back() to size the table by.
    if (!sparse_ || !active_bits_.empty() || active_ids_.empty()) return;
    // If the last active id is 130, this makes 130 / 64 + 1 = 3 words, and id 130 is bit 2 of word
    // 2. flagged() takes ids past the last word as inactive.
    active_bits_.assign(index_of(active_ids_.back()) / 64 + 1, 0);
    for (const VarId id : active_ids_) active_bits_[index_of(id) / 64] |= std::uint64_t{1} << (index_of(id) % 64);
}

void ExpressionRestore::set_quadratic_rows(std::uint64_t rows) {
    if (rows == 0) return;
    index_active();
    if (rows != expr_->size()) ok_ = false;
    if (!expr_->quad()) expr_->quad().emplace();
}

void ExpressionRestore::reserve_quadratic(std::size_t rows, std::size_t entries) {
    if (expr_->quad()) expr_->quad()->reserve(rows, entries);
}

bool ExpressionRestore::row_acceptable(VarId row, std::span<const QuadEntry> entries) const {
    if (!flagged(row)) return false;
    if (sparse_) {
        // Starting from the row itself lets the first neighbour equal it: row 3 accepts 3, 5 but
        // refuses 2, 5 and 3, 5, 5.
        VarId previous = row;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            const VarId n = entries[k].neighbour;
            if (!flagged(n) || (k == 0 ? n < previous : n <= previous)) return false;
            previous = n;
        }
        return true;
    }
    // Neighbours ascend strictly from the row's own index (which the first
    // may equal). Checked without a branch per entry; a neighbour outside
    // the slots reads slot 0 (flagged(row) holds, so there is one).
    const std::size_t slots = active_.size();
    const std::uint8_t* const active = active_.data();
    std::uint32_t previous = index_of(row);
    // Reads the first entry without a test, so callers must turn away empty rows beforehand.
    bool ok = index_of(entries.front().neighbour) >= previous;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::uint32_t n = index_of(entries[k].neighbour);
        const bool inside = n < slots;
        ok &= inside & (k == 0 || n > previous) & (active[inside ? n : 0] != 0);
        previous = n;
    }
    return ok;
}

void ExpressionRestore::append_quadratic_row(VarId row, std::span<const QuadEntry> entries) {
    if (!ok_ || entries.empty()) return;
    auto& quad = expr_->quad();
    // The order matters: the part must exist and the row must pass before assign_row() may store
    // it. A refusal at any of the three steps is kept in ok_.
    ok_ = quad && row_acceptable(row, entries) && quad->assign_row(row, entries);
}

void ExpressionRestore::set_quadratic_entries(std::span<const std::uint32_t> rows,
                                              std::span<const std::uint32_t> lengths, QuadraticEntries&& entries) {
    using Part = expression_detail::QuadraticPart;
    static_assert(std::is_same_v<QuadraticEntries, Part::Pool>);
    if (!ok_ || (rows.empty() && entries.empty())) return;
    auto& quad = expr_->quad();
    // The finished part replaces the declared one, so rows appended earlier would be lost; they
    // are refused instead. Offsets into the entries are stored in 32 bits, hence the size limit.
    if (!quad || quad->has_entries() || rows.size() != lengths.size() || entries.size() > UINT32_MAX) {
        ok_ = false;
        return;
    }
    Part::Rows index;
    index.reserve(rows.size());
    const std::span<const QuadEntry> all(entries.data(), entries.size());
    std::size_t at = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const VarId row = varid_from_index(rows[k]);
        const std::size_t n = lengths[k];
        // at never exceeds the entry count, so the subtraction cannot wrap. The length tests come
        // first because row_acceptable() needs a non-empty row and subspan() needs one that fits.
        if (n == 0 || n > all.size() - at || (k != 0 && rows[k] <= rows[k - 1]) ||
            !row_acceptable(row, all.subspan(at, n))) {
            ok_ = false;
            return;
        }
        const auto size = static_cast<std::uint32_t>(n);
        const Part::Rows::Slot place{row, expression_detail::RowPlace{static_cast<std::uint32_t>(at), size, size}};
        index.append_ascending(std::span(&place, 1));
        at += n;
    }
    // The lengths must use up the entries exactly: lengths 2 and 3 with six entries leave one
    // without a row, and that is refused.
    if (at != all.size()) {
        ok_ = false;
        return;
    }
    // Taken before the call, since the size must not be read from entries once they may have been
    // moved from.
    const std::size_t count = entries.size();
    *quad = Part(std::move(index), std::move(entries), count);
}

void ExpressionRestore::set_higher_order_terms(std::uint64_t terms) {
    // Without a declared part, set_higher_order() refuses every term, so a count of 0 followed by
    // a term is a contradiction.
    if (terms == 0) return;
    index_active();
    if (!expr_->ho()) expr_->ho().emplace();
}

void ExpressionRestore::set_higher_order(std::span<const VarId> indices, double coef) {
    if (!ok_) return;
    if (!expr_->ho() || indices.empty()) {
        ok_ = false;
        return;
    }
    // All indices are checked before the entry is created, so a refused term leaves nothing
    // behind.
    for (const VarId id : indices)
        if (!flagged(id)) {
            ok_ = false;
            return;
        }
    expr_->higher_order_entry(indices) = coef;
}

std::optional<ExpressionBox> ExpressionRestore::finish() && {
    if (!ok_) return std::nullopt;
    expr_->normalize();
    // Moves the box out of the member, so the restore must not be used after a successful finish.
    return std::move(expr_);
}

}  // namespace orvane
