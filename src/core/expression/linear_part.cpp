#include "core/expression/linear_part.hpp"

#include <algorithm>
#include <cmath>

#include "core/panic.hpp"
#include "core/util/reserve_more.hpp"
#include "core/util/small_vector.hpp"

namespace orvane::expression_detail {
namespace {

/// a + b. Of two NaN operands the sum gives back one, and which one is up to
/// the compiler wherever the addition is inlined (the operands commute): out
/// of line, it is a's, as add() leaves it.
[[gnu::noinline]] double accumulated(double a, double b) noexcept { return a + b; }

}  // namespace

void LinearPart::grow(std::uint64_t n) {
    if (n <= size_) return;
    if (!runs().empty() && !is_pos_zero(runs().back().value)) extras().runs.push_back(RunStart{size_, 0.0});
    size_ = n;
}

void LinearPart::note_neg_zero(VarId id, bool now) {
    if (now) {
        extras().neg_zeros.insert(id);
    } else if (extras_) {
        extras_->neg_zeros.erase(id);
        trim_extras();
    }
}

void LinearPart::rebuild_neg_zeros() {
    if (extras_) extras_->neg_zeros.clear();
    for (const auto& s : active_.slots())
        if (is_neg_zero(s.value)) extras().neg_zeros.insert(s.id);
    trim_extras();
}

void LinearPart::coalesce() {
    if (!extras_) return;
    std::vector<RunStart>& runs_ = extras_->runs;
    if (size_ == 0) {
        runs_.clear();
        trim_extras();
        return;
    }
    std::size_t out = 0;
    for (std::size_t k = 0; k < runs_.size(); ++k) {
        if (out != 0 && same_bits(runs_[out - 1].value, runs_[k].value)) continue;
        runs_[out++] = runs_[k];
    }
    runs_.resize(out);
    if (runs_.size() == 1 && is_pos_zero(runs_[0].value)) runs_.clear();
    trim_extras();
}

void LinearPart::set_inactive_value(std::uint64_t slot, double v) {
    if (runs().empty()) {
        if (is_pos_zero(v)) return;
        extras().runs.push_back(RunStart{0, 0.0});
    }
    std::vector<RunStart>& runs_ = extras_->runs;
    const auto it = std::prev(std::upper_bound(runs_.begin(), runs_.end(), slot,
                                               [](std::uint64_t s, const RunStart& r) { return s < r.start; }));
    if (same_bits(it->value, v)) return;
    const auto k = static_cast<std::size_t>(it - runs_.begin());
    const std::uint64_t end = k + 1 < runs_.size() ? runs_[k + 1].start : size_;
    const RunStart old = runs_[k];
    std::vector<RunStart> pieces;
    if (old.start < slot) pieces.push_back(old);
    pieces.push_back(RunStart{slot, v});
    if (slot + 1 < end) pieces.push_back(RunStart{slot + 1, old.value});
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(k));
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(k), pieces.begin(), pieces.end());
    coalesce();
}

template <class InB>
void LinearPart::add_positive_zero(std::uint64_t start, std::uint64_t end, InB&& in_b) {
    if (neg_zeros().empty()) return;
    // -0.0 + 0.0 is +0.0: each slot hit leaves the set as it changes.
    std::set<VarId>& negs = extras_->neg_zeros;
    for (auto it = negs.lower_bound(varid_from_index(start)); it != negs.end() && index_of(*it) < end;) {
        if (in_b(*it)) {
            ++it;
            continue;
        }
        double* c = active_.find(*it);
        *c = *c + 0.0;
        it = negs.erase(it);
    }
    trim_extras();
}

void LinearPart::add(VarId id, double v) {
    const auto [c, fresh] = activate_unnoted(id);
    // A fresh slot is not in the set of -0.0 slots yet, whatever its value:
    // it enters it only when the sum is -0.0 (so an addition makes no
    // -0.0 that was not there unless v is -0.0).
    const bool was = !fresh && is_neg_zero(*c);
    const double sum = accumulated(*c, v);
    if (was != is_neg_zero(sum)) [[unlikely]] note_neg_zero(id, !was);
    *c = sum;
}

bool LinearPart::may_make_negative_zero(double v) const noexcept { return is_neg_zero(v) && negative_zero_runs(); }

void LinearPart::make_room(std::size_t entries, std::uint64_t size) {
    if (size > size_ && extras_) reserve_more(extras_->runs, 1);  // grow() may start a +0.0 run
    active_.make_room(entries);
}

void LinearPart::add_masked(const LinearPart& b, bool negate) {
    // Slots active here but not in b receive b's inactive value. Adding -0.0
    // changes nothing; adding +0.0 changes only a -0.0 (into +0.0).
    b.for_each_run([&](const Run& r) {
        const double v = negate ? -r.value : r.value;
        if (is_neg_zero(v)) return;
        if (is_pos_zero(v)) {
            add_positive_zero(r.start, r.end, [&](VarId id) { return b.is_active(id); });
            return;
        }
        for (auto& s : active_.slots()) {
            const std::uint64_t slot = index_of(s.id);
            if (slot >= r.start && slot < r.end && !b.is_active(s.id)) write(s.id, s.value, s.value + v);
        }
    });
    for (const auto& s : b.active_.slots()) add(s.id, negate ? -s.value : s.value);
}

void LinearPart::add_plain(std::uint64_t b_size, std::span<const SmallTerms::Linear> b, bool negate) {
    // As add_masked with one +0.0 run over [0, b_size).
    if (!negate && b_size != 0)
        add_positive_zero(0, b_size, [&](VarId id) {
            return std::any_of(b.begin(), b.end(), [&](const SmallTerms::Linear& s) { return s.id == id; });
        });
    for (const SmallTerms::Linear& s : b) add(s.id, negate ? -s.coef : s.coef);
}

void LinearPart::add_plain_batch(std::span<const SmallTerms> terms) {
    // The linear terms keyed by id, then by their place in the batch: sorting
    // the keys keeps the additions to one id in their order. Other ids' order
    // does not matter here: a plain part has no -0.0 that add_plain would
    // turn into +0.0, and its additions make none.
    ORVANE_CHECK(terms.size() <= UINT32_MAX / 2, "a batch of terms too long to key");
    SmallVector<std::uint64_t, 32> keys;
    for (std::size_t t = 0; t < terms.size(); ++t)
        for (std::uint8_t k = 0; k < terms[t].linear_count; ++k)
            keys.push_back(std::uint64_t{index_of(terms[t].linear[k].id)} << 32 | (2 * t + k));
    std::sort(keys.begin(), keys.end());
    active_.reserve_more(keys.size());
    const auto term_of = [&](std::uint64_t key) -> const SmallTerms::Linear& {
        const std::uint32_t place = static_cast<std::uint32_t>(key);
        return terms[place / 2].linear[place % 2];
    };
    if (!active_.empty()) {
        for (const std::uint64_t key : keys) add(term_of(key).id, term_of(key).coef);
        return;
    }
    // Nothing stored yet (the first batch of a sum): each id's entry is what
    // add() leaves, 0.0 plus its terms in batch order, appended at once in
    // ascending order. Such a sum is never -0.0, so no -0.0 is noted.
    SmallVector<IndexedEntries<double>::Slot, 32> entries;
    for (const std::uint64_t key : keys) {
        const SmallTerms::Linear& s = term_of(key);
        if (!entries.empty() && entries.back().id == s.id)
            entries.back().value = accumulated(entries.back().value, s.coef);
        else
            entries.push_back({s.id, 0.0 + s.coef});
    }
    if (entries.empty()) return;
    grow(std::uint64_t{index_of(entries.back().id)} + 1);
    active_.append_ascending(std::span<const IndexedEntries<double>::Slot>(entries.data(), entries.size()));
}

void LinearPart::scale(double x) {
    for (auto& s : active_.slots()) s.value = s.value * x;
    // A finite x >= 1 makes no zero of a nonzero value and keeps the sign
    // of every zero: the active -0.0 slots stay as they were.
    const bool zeros_stay = std::isfinite(x) && x >= 1.0;
    // The inactive slots hold 0.0 * x unless runs say otherwise.
    if (runs().empty() && size_ != 0) {
        if (is_pos_zero(0.0 * x)) {
            if (!zeros_stay) rebuild_neg_zeros();
            return;
        }
        extras().runs.push_back(RunStart{0, 0.0});
    }
    if (extras_)
        for (auto& r : extras_->runs) r.value = r.value * x;
    coalesce();
    if (!zeros_stay) rebuild_neg_zeros();
}

bool LinearPart::scales_in_place(double x) const noexcept {
    if (!std::isfinite(x) || std::abs(x) < 1.0) return false;
    if (x > 0.0) return true;
    // Every zero changes sign: the -0.0 set, rebuilt entry by entry, must stay empty.
    for (const auto& s : active_.slots())
        if (s.value == 0.0) return false;
    return true;
}

void LinearPart::make_room_for_scale(double x) {
    if (!(x < 0.0) || !runs().empty() || size_ == 0) return;
    try {
        extras().runs.reserve(1);
    } catch (...) {
        trim_extras();
        throw;
    }
}

void LinearPart::negate() {
    for (auto& s : active_.slots()) s.value = -s.value;
    if (runs().empty() && size_ != 0) extras().runs.push_back(RunStart{0, 0.0});
    if (extras_)
        for (auto& r : extras_->runs) r.value = -r.value;
    coalesce();
    rebuild_neg_zeros();
}

void LinearPart::deactivate(VarId id) {
    if (active_.find(id) != nullptr) {
        note_neg_zero(id, false);
        active_.erase(id);
    }
    set_inactive_value(index_of(id), 0.0);
}

void LinearPart::truncate(std::uint64_t n) {
    if (n >= size_) return;
    active_.erase_if([n](VarId id, double) { return index_of(id) >= n; });
    if (extras_) {
        extras_->neg_zeros.erase(extras_->neg_zeros.lower_bound(varid_from_index(n)), extras_->neg_zeros.end());
        while (!extras_->runs.empty() && extras_->runs.back().start >= n) extras_->runs.pop_back();
    }
    size_ = n;
    coalesce();
    trim_extras();
}

std::uint64_t LinearPart::active_in(std::uint64_t s, std::uint64_t e) const {
    std::uint64_t n = 0;
    for (const auto& slot : active_.slots()) n += index_of(slot.id) >= s && index_of(slot.id) < e;
    return n;
}

bool LinearPart::any_nonzero() const {
    for (const auto& s : active_.slots())
        if (s.value != 0.0) return true;
    bool found = false;
    for_each_run([&](const Run& r) {
        if (!found && r.value != 0.0 && active_in(r.start, r.end) < r.end - r.start) found = true;
    });
    return found;
}

bool LinearPart::any_nan() const {
    for (const auto& s : active_.slots())
        if (std::isnan(s.value)) return true;
    bool found = false;
    for_each_run([&](const Run& r) {
        if (!found && std::isnan(r.value) && active_in(r.start, r.end) < r.end - r.start) found = true;
    });
    return found;
}

bool LinearPart::valued_runs() const noexcept {
    return std::any_of(runs().begin(), runs().end(), [](const RunStart& r) { return r.value != 0.0; });
}

bool LinearPart::active_found_in(const LinearPart& other, InterruptCheck& count) const {
    for (const auto& s : active_.slots())
        if (count.before_item() || !(s.value == other.value(s.id))) return false;
    return true;
}

bool LinearPart::values_equal(const LinearPart& a, const LinearPart& b, InterruptCheck& count) {
    if (a.size_ != b.size_) return false;
    if (a.any_nan() || b.any_nan()) return false;
    // Without valued runs only the active slots can differ from ±0.0.
    if (!a.valued_runs() && !b.valued_runs()) return a.active_found_in(b, count) && b.active_found_in(a, count);
    // Slots that neither side visits are inactive zeros on both.
    bool equal = true;
    a.for_each_valued([&](VarId id, double v, bool) {
        if (equal && !count.before_item()) equal = v == b.value(id);
    });
    if (!equal) return false;
    b.for_each_valued([&](VarId id, double v, bool) {
        if (equal && !count.before_item()) equal = v == a.value(id);
    });
    return equal;
}

bool LinearPart::flags_equal(const LinearPart& a, const LinearPart& b, InterruptCheck& count) {
    if (a.size_ != b.size_ || a.count() != b.count()) return false;
    for (const auto& s : a.active_.slots())
        if (count.before_item() || !b.is_active(s.id)) return false;
    return true;
}

std::vector<std::pair<VarId, double>> LinearPart::active_ascending() const {
    std::vector<std::pair<VarId, double>> out;
    out.reserve(active_.count());
    active_.for_each_ascending([&](VarId id, double c) { out.emplace_back(id, c); });
    return out;
}

void LinearPart::assign_ascending(std::uint64_t size, std::span<const std::pair<VarId, double>> entries) {
    size_ = size;
    active_ = IndexedEntries<double>();
    extras_.reset();
    active_.reserve(entries.size());
    for (const auto& [id, value] : entries) active_.insert_new(id, value);
    rebuild_neg_zeros();
}

void LinearPart::assign_dense(std::span<const double> values, std::span<const std::uint8_t> active) {
    ORVANE_CHECK(values.size() == active.size(), "linear part: value and flag arrays differ in length");
    std::vector<VarId> ids;
    std::vector<double> coefficients;
    std::vector<ValueChange> changes;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (active[i] != 0) {
            ids.push_back(varid_from_index(i));
            coefficients.push_back(values[i]);
            continue;
        }
        const double current = changes.empty() ? 0.0 : changes.back().value;
        if (!same_bits(current, values[i])) changes.push_back(ValueChange{i, values[i]});
    }
    assign_sparse(values.size(), ids, coefficients, changes);
}

void LinearPart::assign_sparse(std::uint64_t size, std::span<const VarId> ids, std::span<const double> values,
                               std::span<const ValueChange> changes) {
    ORVANE_CHECK(ids.size() == values.size(), "linear part: active slots and values differ in number");
    size_ = size;
    active_ = IndexedEntries<double>();
    extras_.reset();
    active_.reserve(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) active_.insert_new(ids[k], values[k]);
    if (!changes.empty()) {
        std::vector<RunStart>& runs_ = extras().runs;
        runs_.reserve(changes.size() + 1);
        if (changes.front().start != 0) runs_.push_back(RunStart{0, 0.0});
        for (const ValueChange& c : changes) runs_.push_back(RunStart{c.start, c.value});
    }
    coalesce();
    rebuild_neg_zeros();
}

}  // namespace orvane::expression_detail
