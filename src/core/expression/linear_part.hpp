// The linear part of an expression: a dense array of coefficients with one
// active flag per slot, stored sparsely.
//
// The array as users see it has `size()` slots. Only active slots are stored
// (IndexedEntries). An inactive slot has no entry, but it still has a value:
// 0.0 when it was made, and then whatever negation and scaling, which touch
// every slot, turn that into (-0.0, NaN, or, after a decoded blob, anything).
// Those values show in get_linear, the component listings, equality and the
// encoded array, and an addition reads them at the slots its left operand
// holds. They are kept as runs (slot ranges of one value); a part that was
// never negated or scaled has no run at all and means "every inactive slot
// is +0.0".
//
// An addition adds the right operand's inactive value to the left operand's
// active slot, which matters only when that value is not a zero or when +0.0
// meets a -0.0 coefficient (the sum is +0.0). The set of active slots holding
// -0.0 is therefore tracked, so that such an addition touches exactly those.
//
// Costs are in stored entries n and runs r (r stays 0 unless negation or
// scaling met inactive slots): lookup and activation as IndexedEntries;
// negate and scale O(n + r); add_masked O(m + r_b log) for an operand of m
// entries and r_b runs, plus the left slots that change.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "core/util/interrupt.hpp"
#include "core/expression/indexed_entries.hpp"
#include "core/expression/small_terms.hpp"
#include "core/expression/value_change.hpp"
#include "core/util/boxed.hpp"
#include "core/variable/varid.hpp"

namespace orvane::expression_detail {

[[nodiscard]] inline bool is_neg_zero(double v) noexcept {
    return std::bit_cast<std::uint64_t>(v) == 0x8000000000000000ULL;
}
[[nodiscard]] inline bool is_pos_zero(double v) noexcept { return std::bit_cast<std::uint64_t>(v) == 0; }
[[nodiscard]] inline bool same_bits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

class LinearPart {
public:
    /// A range [start, end) of slots whose inactive ones hold `value`.
    struct Run {
        std::uint64_t start;
        std::uint64_t end;
        double value;
    };

    /// Number of slots (the length of the dense array).
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    /// Number of active slots.
    [[nodiscard]] std::size_t count() const noexcept { return active_.count(); }
    [[nodiscard]] bool is_active(VarId id) const { return active_.find(id) != nullptr; }
    /// Value of slot `id` (< size), active or not.
    [[nodiscard]] double value(VarId id) const;
    /// The coefficient of an active slot, or nullptr.
    [[nodiscard]] const double* coefficient(VarId id) const { return active_.find(id); }
    /// The one active slot (id, coefficient) of a part that has exactly one; else nothing.
    [[nodiscard]] std::optional<std::pair<VarId, double>> only_active() const {
        if (active_.count() != 1) return std::nullopt;
        const auto& s = active_.slots()[0];
        return std::pair<VarId, double>(s.id, s.value);
    }

    /// Grows to `n` slots (new ones inactive, +0.0); never shrinks.
    void grow(std::uint64_t n);
    /// Room for `n` active slots.
    void reserve(std::size_t n) { active_.reserve(n); }
    /// Makes `id` active, growing to id + 1 slots first; the slot keeps its value.
    /// Returns the coefficient and whether the slot was inactive before.
    std::pair<double*, bool> activate(VarId id);
    /// Adds `v` to the coefficient of `id`, activating it first.
    void add(VarId id, double v);
    /// Room for an addition that activates up to `entries` slots and grows
    /// to `size` slots, so that it allocates nothing as long as it makes no
    /// new -0.0 coefficient (see may_make_negative_zero). No visible change.
    void make_room(std::size_t entries, std::uint64_t size);
    /// False when adding `v` to any slot of this part cannot make a -0.0
    /// coefficient that was not one: a sum is -0.0 only for -0.0 + -0.0, and
    /// an active -0.0 is one already, so only a slot activated from a run of
    /// -0.0 can, by adding -0.0 to it.
    [[nodiscard]] bool may_make_negative_zero(double v) const noexcept;
    /// True when adding this part (negated when `negate`) adds a -0.0 to some slot.
    [[nodiscard]] bool adds_negative_zero(bool negate) const noexcept {
        for (const auto& s : active_.slots())
            if (is_neg_zero(negate ? -s.value : s.value)) return true;
        return false;
    }
    /// True when some inactive slot holds -0.0.
    [[nodiscard]] bool negative_zero_runs() const noexcept {
        for (const RunStart& r : runs())
            if (is_neg_zero(r.value)) return true;
        return false;
    }
    /// Replaces the coefficient of active slot `c` (from activate or a visit) of `id`.
    void write(VarId id, double& c, double v) {
        if (is_neg_zero(c) != is_neg_zero(v)) [[unlikely]] note_neg_zero(id, is_neg_zero(v));
        c = v;
    }

    /// The slot-wise sum this[i] += (negate ? -b[i] : b[i]) for every slot i below
    /// b's size that is active here or in b; b's active slots become active here.
    /// This part must already have at least b's size.
    void add_masked(const LinearPart& b, bool negate);
    /// add_masked for an operand whose inactive slots all hold +0.0, given
    /// by its size and its active slots (SmallTerms). O(|b| + the -0.0
    /// coefficients here below b_size).
    void add_plain(std::uint64_t b_size, std::span<const SmallTerms::Linear> b, bool negate);
    /// True when every inactive slot holds +0.0 and no active one -0.0: then
    /// an addition never makes a -0.0, and add_plain adds its terms alone.
    [[nodiscard]] bool plain() const noexcept { return runs().empty() && neg_zeros().empty(); }
    /// add_plain(t.size, t.linear, false) for each of `terms` in order, for a
    /// plain() part: each id's additions in their order, the ids ascending, so
    /// that the entries are appended in order after room was made once.
    /// O(k log k + k log n) for k linear terms.
    void add_plain_batch(std::span<const SmallTerms> terms);
    /// Multiplies every slot, inactive ones included, by x.
    void scale(double x);
    /// True when scale(x), after make_room_for_scale(x), allocates nothing:
    /// x finite with |x| >= 1 (no nonzero value becomes a zero), and for
    /// x < 0, which moves every zero into or out of the -0.0 set, no active
    /// zero. O(n) for x < 0, else O(1).
    [[nodiscard]] bool scales_in_place(double x) const noexcept;
    /// For x < 0 the run that scale(x) starts where inactive slots hold
    /// +0.0. No visible change; std::bad_alloc leaves the part as it was.
    void make_room_for_scale(double x);
    /// Flips the sign of every slot, inactive ones included.
    void negate();
    /// Makes `id` (< size) inactive with value +0.0.
    void deactivate(VarId id);
    /// Shrinks to `n` slots.
    void truncate(std::uint64_t n);
    /// Canonical storage order; no visible change.
    void normalize() { active_.normalize(); }
    /// True when the storage is in canonical order.
    [[nodiscard]] bool normalized() const noexcept { return active_.normalized(); }

    /// f(id, coefficient) for every active slot, ascending.
    template <class F>
    void for_each_active(F&& f) const {
        active_.for_each_ascending(f);
    }
    /// The active slots as (id, coefficient), ascending.
    [[nodiscard]] std::vector<std::pair<VarId, double>> active_ascending() const;
    /// The runs of inactive values, ascending, covering [0, size) (one +0.0 run when none is stored).
    template <class F>
    void for_each_run(F&& f) const;
    /// f(id, value, active) for every slot that is active or lies in a run of
    /// a non-zero value, ascending. Slots left out hold ±0.0 and are inactive.
    template <class F>
    void for_each_valued(F&& f) const;
    /// f(id, value, active) for every slot, ascending. O(size).
    template <class F>
    void for_each_slot(F&& f) const;
    /// f(start, end, value, active) over the slots [0, size) in ascending
    /// stretches: an active slot alone, inactive slots by runs of one value.
    /// O(entries + runs).
    template <class F>
    void for_each_stretch(F&& f) const;

    /// True when some slot is not zero (NaN counts).
    [[nodiscard]] bool any_nonzero() const;
    /// True when some slot holds NaN.
    [[nodiscard]] bool any_nan() const;
    /// Same length and slot-wise == (so NaN anywhere makes them unequal).
    /// Counts each slot compared in `count`; false once it tells to stop.
    [[nodiscard]] static bool values_equal(const LinearPart& a, const LinearPart& b, InterruptCheck& count);
    /// Same length and the same active slots, counted as values_equal.
    [[nodiscard]] static bool flags_equal(const LinearPart& a, const LinearPart& b, InterruptCheck& count);

    /// Number of stored runs (0 while every inactive slot is +0.0).
    [[nodiscard]] std::size_t run_count() const noexcept { return runs().size(); }
    /// Rebuilds as `size` slots whose active ones are `entries` (ids
    /// ascending, below `size`), every other slot +0.0. O(entries).
    void assign_ascending(std::uint64_t size, std::span<const std::pair<VarId, double>> entries);
    /// Rebuilds from dense arrays of equal length (decoder use).
    void assign_dense(std::span<const double> values, std::span<const std::uint8_t> active);
    /// Rebuilds as `size` slots whose active ones are `ids` (ascending, below
    /// `size`) with `values` (parallel), the inactive ones holding +0.0 up to
    /// the first of `changes` (ascending starts) and then what each change
    /// gives: the arrays that assign_dense reads, in sparse form (decoder
    /// use). O(ids + changes).
    void assign_sparse(std::uint64_t size, std::span<const VarId> ids, std::span<const double> values,
                       std::span<const ValueChange> changes);

private:
    struct RunStart {
        std::uint64_t start;
        double value;
    };
    /// What a part holds only after negation, scaling or a decoded blob.
    struct Extras {
        std::vector<RunStart> runs;  ///< empty: every inactive slot is +0.0; else runs[0].start == 0
        std::set<VarId> neg_zeros;   ///< active slots whose coefficient is -0.0
    };

    [[nodiscard]] const std::vector<RunStart>& runs() const noexcept {
        static const std::vector<RunStart> none;
        return extras_ ? extras_->runs : none;
    }
    [[nodiscard]] const std::set<VarId>& neg_zeros() const noexcept {
        static const std::set<VarId> none;
        return extras_ ? extras_->neg_zeros : none;
    }
    Extras& extras() { return extras_ ? *extras_ : extras_.emplace(); }
    /// Drops the extras once they hold nothing.
    void trim_extras() noexcept {
        if (extras_ && extras_->runs.empty() && extras_->neg_zeros.empty()) extras_.reset();
    }

    [[nodiscard]] double inactive_value(std::uint64_t slot) const;
    /// activate() without noting a -0.0 value the slot takes from its run.
    std::pair<double*, bool> activate_unnoted(VarId id);
    /// True when a run holds a value other than ±0.0 (NaN included).
    [[nodiscard]] bool valued_runs() const noexcept;
    /// Each active slot here holds the value of that slot in `other`.
    [[nodiscard]] bool active_found_in(const LinearPart& other, InterruptCheck& count) const;
    void set_inactive_value(std::uint64_t slot, double v);
    void coalesce();
    void note_neg_zero(VarId id, bool now);
    /// Adds +0.0 to the slots of [start, end) that hold -0.0 and that
    /// `in_b(id)` does not claim (the only ones such an addition changes).
    /// Allocates nothing.
    template <class InB>
    void add_positive_zero(std::uint64_t start, std::uint64_t end, InB&& in_b);
    void rebuild_neg_zeros();
    /// Number of active slots in [s, e).
    [[nodiscard]] std::uint64_t active_in(std::uint64_t s, std::uint64_t e) const;

    std::uint64_t size_ = 0;
    IndexedEntries<double> active_;
    Boxed<Extras> extras_;
};

// ---------------------------------------------------------------------------
// Definitions

inline double LinearPart::value(VarId id) const {
    if (const double* c = active_.find(id)) return *c;
    return inactive_value(index_of(id));
}

inline double LinearPart::inactive_value(std::uint64_t slot) const {
    if (!extras_ || extras_->runs.empty()) return 0.0;
    const std::vector<RunStart>& runs_ = extras_->runs;
    auto it = std::upper_bound(runs_.begin(), runs_.end(), slot,
                               [](std::uint64_t s, const RunStart& r) { return s < r.start; });
    return std::prev(it)->value;
}

inline std::pair<double*, bool> LinearPart::activate_unnoted(VarId id) {
    const std::uint64_t slot = index_of(id);
    const bool inside = slot < size_;
    if (!inside) grow(slot + 1);
    return active_.find_or_insert(id, [&] { return inside ? inactive_value(slot) : 0.0; });
}

inline std::pair<double*, bool> LinearPart::activate(VarId id) {
    const auto [c, inserted] = activate_unnoted(id);
    if (inserted && is_neg_zero(*c)) [[unlikely]] note_neg_zero(id, true);
    return {c, inserted};
}

template <class F>
void LinearPart::for_each_run(F&& f) const {
    const std::vector<RunStart>& runs_ = runs();
    if (runs_.empty()) {
        if (size_ != 0) f(Run{0, size_, 0.0});
        return;
    }
    for (std::size_t k = 0; k < runs_.size(); ++k) {
        const std::uint64_t end = k + 1 < runs_.size() ? runs_[k + 1].start : size_;
        f(Run{runs_[k].start, end, runs_[k].value});
    }
}

template <class F>
void LinearPart::for_each_valued(F&& f) const {
    const std::vector<RunStart>& runs_ = runs();
    bool valued_runs = false;
    for (const RunStart& r : runs_) valued_runs |= r.value != 0.0;
    if (!valued_runs) {
        active_.for_each_ascending([&](VarId id, double c) { f(id, c, true); });
        return;
    }
    // Merge the ascending active slots with the slots of non-zero runs.
    std::size_t run = 0;
    std::uint64_t next = 0;  // first slot not visited yet
    const auto fill_until = [&](std::uint64_t end) {
        while (next < end) {
            while (run + 1 < runs_.size() && runs_[run + 1].start <= next) ++run;
            const std::uint64_t run_end = run + 1 < runs_.size() ? runs_[run + 1].start : size_;
            const std::uint64_t stop = std::min(end, run_end);
            if (runs_[run].value != 0.0)
                for (std::uint64_t s = next; s < stop; ++s) f(varid_from_index(s), runs_[run].value, false);
            next = stop;
        }
    };
    active_.for_each_ascending([&](VarId id, double c) {
        fill_until(index_of(id));
        f(id, c, true);
        next = std::uint64_t{index_of(id)} + 1;
    });
    fill_until(size_);
}

template <class F>
void LinearPart::for_each_slot(F&& f) const {
    const std::vector<RunStart>& runs_ = runs();
    std::uint64_t next = 0;
    std::size_t run = 0;
    const auto fill_until = [&](std::uint64_t end) {
        for (; next < end; ++next) {
            while (run + 1 < runs_.size() && runs_[run + 1].start <= next) ++run;
            f(varid_from_index(next), runs_.empty() ? 0.0 : runs_[run].value, false);
        }
    };
    active_.for_each_ascending([&](VarId id, double c) {
        fill_until(index_of(id));
        f(id, c, true);
        next = std::uint64_t{index_of(id)} + 1;
    });
    fill_until(size_);
}

template <class F>
void LinearPart::for_each_stretch(F&& f) const {
    const std::vector<RunStart>& runs_ = runs();
    std::uint64_t next = 0;  // first slot not visited yet
    std::size_t run = 0;
    const auto fill_until = [&](std::uint64_t end) {
        while (next < end) {
            while (run + 1 < runs_.size() && runs_[run + 1].start <= next) ++run;
            const std::uint64_t run_end = run + 1 < runs_.size() ? runs_[run + 1].start : size_;
            const std::uint64_t stop = std::min(end, run_end);
            f(next, stop, runs_.empty() ? 0.0 : runs_[run].value, false);
            next = stop;
        }
    };
    active_.for_each_ascending([&](VarId id, double c) {
        const std::uint64_t slot = index_of(id);
        fill_until(slot);
        f(slot, slot + 1, c, true);
        next = slot + 1;
    });
    fill_until(size_);
}

}  // namespace orvane::expression_detail
