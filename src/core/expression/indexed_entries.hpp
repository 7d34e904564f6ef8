// Sparse entries keyed by variable id: the storage under the linear part and
// the quadratic rows of an expression.
//
// Entries sit in one flat array whose first `Inline` entries live inside the
// object (a one- or two-term expression allocates nothing). Its front is
// sorted by id; ids that arrive out of order are appended to an unsorted
// tail. A short tail is searched directly; once it grows past kScan a hash
// index (PositionIndex) takes over the lookups. normalize() merges the tail
// in and drops the index, so a normalized part costs one array and is
// searched by bisection (whose nearby probes suit the ascending walks of
// sums better than a hash table would).
//
// Costs, n entries, t of them in the tail: lookup O(log n) without index,
// O(1) expected with it; inserting an id above all others O(1); any other
// insertion O(1) amortized; ascending visit O(n) when normalized, otherwise
// O(n + t log t); normalize O(n + t log t). Appending ids in ascending order
// never builds the index.
#pragma once

#include <algorithm>
#include "core/util/small_vector.hpp"
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/expression/position_index.hpp"
#include "core/panic.hpp"
#include "core/util/packed_sort.hpp"
#include "core/util/reserve_more.hpp"
#include "core/variable/varid.hpp"

namespace orvane::expression_detail {

template <class T, std::size_t Inline = 2>
class IndexedEntries {
public:
    struct Slot {
        VarId id;
        T value;
    };
    using Slots = SmallVector<Slot, Inline>;

    [[nodiscard]] std::size_t count() const noexcept { return slots_.size(); }
    [[nodiscard]] bool empty() const noexcept { return slots_.empty(); }
    /// True when every entry is in ascending order (no tail).
    [[nodiscard]] bool normalized() const noexcept { return sorted_ == slots_.size(); }
    /// True when `id` lies above every stored id and nothing is out of order:
    /// then it is absent, and inserting it keeps the order.
    [[nodiscard]] bool above_all(VarId id) const noexcept {
        return sorted_ == slots_.size() && (slots_.empty() || slots_.back().id < id);
    }

    IndexedEntries() = default;
    /// Copies the entries in ascending order: the copy is normalized.
    IndexedEntries(const IndexedEntries& o) {
        if (o.normalized()) {
            slots_ = o.slots_;
        } else {
            slots_.reserve(o.slots_.size());
            for (const std::uint32_t p : o.ascending_positions()) slots_.push_back(o.slots_[p]);
        }
        sorted_ = slots_.size();
    }
    IndexedEntries(IndexedEntries&&) noexcept = default;
    IndexedEntries& operator=(const IndexedEntries& o) {
        if (this != &o) *this = IndexedEntries(o);
        return *this;
    }
    IndexedEntries& operator=(IndexedEntries&&) noexcept = default;
    ~IndexedEntries() = default;

    /// The value of `id`, or nullptr. Never changes the storage.
    [[nodiscard]] const T* find(VarId id) const { return at(locate(id)); }
    [[nodiscard]] T* find(VarId id) { return const_cast<T*>(std::as_const(*this).find(id)); }
    /// The value of `id`, inserted as `init()` when absent; `second` tells whether it was.
    template <class Init>
    std::pair<T*, bool> find_or_insert(VarId id, Init&& init);
    /// Appends `id`, which must be absent.
    T& insert_new(VarId id, T value);
    /// Appends entries of ascending ids above every stored one (a fatal
    /// error otherwise): the storage stays normalized. O(run).
    void append_ascending(std::span<const Slot> run);

    /// Removes `id` if present, keeping the order of the rest. O(n).
    void erase(VarId id);
    /// Removes every entry for which `pred(id, value)` holds, keeping the order of the rest. O(n).
    template <class Pred>
    void erase_if(Pred&& pred);

    /// Merges the tail into the sorted front and drops the index.
    void normalize();

    /// Visits (id, value) in storage order.
    [[nodiscard]] std::span<const Slot> slots() const noexcept { return {slots_.data(), slots_.size()}; }
    [[nodiscard]] std::span<Slot> slots() noexcept { return {slots_.data(), slots_.size()}; }
    /// Visits f(id, value) in ascending id order without changing the
    /// storage. `order`: ascending_positions() of these entries as they
    /// stand, for a walk that allocates nothing; empty: found here when
    /// the entries are not normalized.
    template <class F>
    void for_each_ascending(F&& f, std::span<const std::uint32_t> order = {}) const;
    /// The positions of the entries in ascending id order (identity when normalized).
    [[nodiscard]] std::vector<std::uint32_t> ascending_positions() const;

    void reserve(std::size_t n) { slots_.reserve(n); }
    /// Room for n more entries; a growth at least doubles the room, so that
    /// making room before each of many short batches stays O(1) amortized.
    void reserve_more(std::size_t n) { orvane::reserve_more(slots_, n); }
    /// reserve_more(n), and the index built or grown now if up to n
    /// insertions would build or grow it: those insertions then allocate
    /// nothing. No visible change; std::bad_alloc leaves the entries as they were.
    void make_room(std::size_t n) {
        orvane::reserve_more(slots_, n);
        if (index_.built() || slots_.size() + n - sorted_ > kScan)
            index_.make_room(slots_.size(), n, [this](std::size_t p) { return slots_[p].id; });
    }

private:
    static constexpr std::size_t kScan = 8;  ///< longest tail searched without the index
    static constexpr std::size_t npos = SIZE_MAX;

    [[nodiscard]] std::size_t locate(VarId id) const;
    [[nodiscard]] const T* at(std::size_t pos) const { return pos == npos ? nullptr : &slots_[pos].value; }
    void reindex();

    Slots slots_;
    std::size_t sorted_ = 0;  ///< slots_[0, sorted_) ascend by id
    PositionIndex index_;     ///< built while the tail is longer than kScan
};

// ---------------------------------------------------------------------------
// Definitions

template <class T, std::size_t Inline>
std::size_t IndexedEntries<T, Inline>::locate(VarId id) const {
    if (index_.built()) {
        const std::uint32_t p = index_.find(id);
        return p == PositionIndex::npos ? npos : p;
    }
    const auto first = slots_.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(sorted_);
    if (sorted_ != 0 && slots_[sorted_ - 1].id >= id) {
        const auto it = std::lower_bound(first, last, id, [](const Slot& s, VarId v) { return s.id < v; });
        if (it != last && it->id == id) return static_cast<std::size_t>(it - first);
    }
    for (std::size_t k = sorted_; k < slots_.size(); ++k)
        if (slots_[k].id == id) return k;
    return npos;
}

template <class T, std::size_t Inline>
T& IndexedEntries<T, Inline>::insert_new(VarId id, T value) {
    const std::size_t pos = slots_.size();
    const bool ascending = sorted_ == pos && (pos == 0 || slots_.back().id < id);
    slots_.push_back(Slot{id, std::move(value)});
    if (ascending) ++sorted_;
    if (index_.built()) index_.insert(id, static_cast<std::uint32_t>(pos));
    else if (slots_.size() - sorted_ > kScan) reindex();
    return slots_.back().value;
}

template <class T, std::size_t Inline>
void IndexedEntries<T, Inline>::append_ascending(std::span<const Slot> run) {
    if (run.empty()) return;
    bool ascending = above_all(run.front().id);
    for (std::size_t k = 1; k < run.size(); ++k) ascending &= run[k - 1].id < run[k].id;
    if (!ascending) [[unlikely]] panic("entries appended out of order");
    slots_.insert(slots_.end(), run.begin(), run.end());
    sorted_ = slots_.size();
}

template <class T, std::size_t Inline>
template <class Init>
std::pair<T*, bool> IndexedEntries<T, Inline>::find_or_insert(VarId id, Init&& init) {
    // Ids above every stored one are the common case when terms come in order.
    if (!above_all(id)) {
        const std::size_t pos = locate(id);
        if (pos != npos) return {&slots_[pos].value, false};
    }
    return {&insert_new(id, init()), true};
}

template <class T, std::size_t Inline>
void IndexedEntries<T, Inline>::reindex() {
    index_.rebuild(slots_.size(), [this](std::size_t p) { return slots_[p].id; });
}

template <class T, std::size_t Inline>
void IndexedEntries<T, Inline>::erase(VarId id) {
    const std::size_t pos = locate(id);
    if (pos == npos) return;
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(pos));
    if (pos < sorted_) --sorted_;
    if (index_.built()) {
        if (slots_.size() - sorted_ > kScan) reindex();
        else index_.clear();
    }
}

template <class T, std::size_t Inline>
template <class Pred>
void IndexedEntries<T, Inline>::erase_if(Pred&& pred) {
    std::size_t out = 0;
    std::size_t kept_sorted = 0;
    for (std::size_t k = 0; k < slots_.size(); ++k) {
        if (pred(slots_[k].id, slots_[k].value)) continue;
        if (k < sorted_) ++kept_sorted;
        if (out != k) slots_[out] = std::move(slots_[k]);
        ++out;
    }
    if (out == slots_.size()) return;
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(out), slots_.end());
    sorted_ = kept_sorted;
    if (slots_.size() - sorted_ > kScan) reindex();
    else index_.clear();
}

template <class T, std::size_t Inline>
void IndexedEntries<T, Inline>::normalize() {
    if (sorted_ != slots_.size()) {
        const std::vector<std::uint32_t> order = ascending_positions();
        Slots sorted;
        sorted.reserve(slots_.size());
        for (const std::uint32_t p : order) sorted.push_back(std::move(slots_[p]));
        slots_ = std::move(sorted);
        sorted_ = slots_.size();
    }
    index_.clear();
}

template <class T, std::size_t Inline>
std::vector<std::uint32_t> IndexedEntries<T, Inline>::ascending_positions() const {
    std::vector<std::uint32_t> order;
    order.reserve(slots_.size());
    if (normalized()) {
        for (std::size_t k = 0; k < slots_.size(); ++k) order.push_back(static_cast<std::uint32_t>(k));
        return order;
    }
    // Sort the tail, then merge it with the sorted front.
    std::vector<std::uint64_t> tail;
    tail.reserve(slots_.size() - sorted_);
    for (std::size_t k = sorted_; k < slots_.size(); ++k)
        tail.push_back((std::uint64_t{index_of(slots_[k].id)} << 32) | k);
    sort_packed(tail);
    std::size_t front = 0;
    for (const std::uint64_t key : tail) {
        const VarId id = VarId(static_cast<std::uint32_t>(key >> 32));
        for (; front < sorted_ && slots_[front].id < id; ++front) order.push_back(static_cast<std::uint32_t>(front));
        order.push_back(static_cast<std::uint32_t>(key));
    }
    for (; front < sorted_; ++front) order.push_back(static_cast<std::uint32_t>(front));
    return order;
}

template <class T, std::size_t Inline>
template <class F>
void IndexedEntries<T, Inline>::for_each_ascending(F&& f, std::span<const std::uint32_t> order) const {
    if (normalized()) {
        for (const Slot& s : slots_) f(s.id, s.value);
        return;
    }
    if (order.empty()) {
        for (const std::uint32_t p : ascending_positions()) f(slots_[p].id, slots_[p].value);
        return;
    }
    for (const std::uint32_t p : order) f(slots_[p].id, slots_[p].value);
}

}  // namespace orvane::expression_detail
