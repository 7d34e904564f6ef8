// Hash index from a variable id to a local position.
//
// The expression parts keep their entries in flat arrays (dimod's
// `variables_`); this is the reverse map (dimod's `indices_`), built only when
// a large part is searched. Open addressing with linear probing over a
// power-of-two table that is at most half full; one 64-bit cell per entry
// packs the id (high half) and the position (low half). An unbuilt index is
// one null pointer and two counters.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/panic.hpp"
#include "core/variable/varid.hpp"

namespace orvane::expression_detail {

class PositionIndex {
public:
    static constexpr std::uint32_t npos = UINT32_MAX;

    PositionIndex() = default;
    PositionIndex(const PositionIndex& other) { *this = other; }
    PositionIndex(PositionIndex&& other) noexcept { *this = std::move(other); }
    PositionIndex& operator=(const PositionIndex& other);
    PositionIndex& operator=(PositionIndex&& other) noexcept;
    ~PositionIndex() = default;

    /// True once built; an unbuilt index holds nothing and owns no memory.
    [[nodiscard]] bool built() const noexcept { return capacity_ != 0; }
    /// Position recorded for `id`, or npos. O(1) expected.
    [[nodiscard]] std::uint32_t find(VarId id) const noexcept;
    /// Records `id` at `pos`; `id` must not be recorded yet. O(1) amortized.
    void insert(VarId id, std::uint32_t pos);
    /// Forgets everything and releases the table.
    void clear() noexcept;
    /// Rebuilds from `count` ids, `id_at(p)` giving the id at position p,
    /// with room for `more`. std::bad_alloc leaves the index as it was. O(count + more).
    template <class IdAt>
    void rebuild(std::size_t count, IdAt&& id_at, std::size_t more = 0);
    /// Builds the index of `count` ids (as rebuild) when unbuilt or too
    /// small, with room for `more`: the next `more` insertions allocate
    /// nothing. std::bad_alloc leaves the index as it was. O(count) when it
    /// builds, else O(1).
    template <class IdAt>
    void make_room(std::size_t count, std::size_t more, IdAt&& id_at);

private:
    static constexpr std::uint64_t kEmpty = UINT64_MAX;
    static constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;  // Fibonacci hashing

    [[nodiscard]] std::size_t home(std::uint32_t key) const noexcept {
        const unsigned shift = 64 - static_cast<unsigned>(std::countr_zero(capacity_));
        return static_cast<std::size_t>((key * kMul) >> shift);
    }
    void allocate(std::size_t entries);
    void place(std::uint32_t key, std::uint32_t pos) noexcept;

    std::unique_ptr<std::uint64_t[]> cells_;
    std::size_t capacity_ = 0;  ///< a power of two, or 0 while unbuilt
    std::uint32_t used_ = 0;
};

// ---------------------------------------------------------------------------
// Definitions

inline PositionIndex& PositionIndex::operator=(const PositionIndex& other) {
    if (this == &other) return *this;
    if (!other.built()) {
        clear();
        return *this;
    }
    std::unique_ptr<std::uint64_t[]> cells(new std::uint64_t[other.capacity_]);
    std::copy(other.cells_.get(), other.cells_.get() + other.capacity_, cells.get());
    cells_ = std::move(cells);
    capacity_ = other.capacity_;
    used_ = other.used_;
    return *this;
}

inline PositionIndex& PositionIndex::operator=(PositionIndex&& other) noexcept {
    cells_ = std::move(other.cells_);
    capacity_ = std::exchange(other.capacity_, 0);
    used_ = std::exchange(other.used_, 0);
    return *this;
}

inline std::uint32_t PositionIndex::find(VarId id) const noexcept {
    if (capacity_ == 0) return npos;
    const std::uint32_t key = index_of(id);
    const std::size_t mask = capacity_ - 1;
    for (std::size_t h = home(key);; h = (h + 1) & mask) {
        const std::uint64_t cell = cells_[h];
        if (cell == kEmpty) return npos;
        if (static_cast<std::uint32_t>(cell >> 32) == key) return static_cast<std::uint32_t>(cell);
    }
}

inline void PositionIndex::place(std::uint32_t key, std::uint32_t pos) noexcept {
    const std::size_t mask = capacity_ - 1;
    std::size_t h = home(key);
    while (cells_[h] != kEmpty) h = (h + 1) & mask;
    cells_[h] = (static_cast<std::uint64_t>(key) << 32) | pos;
}

inline void PositionIndex::allocate(std::size_t entries) {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, entries * 2));
    cells_.reset(new std::uint64_t[size]);
    std::fill(cells_.get(), cells_.get() + size, kEmpty);
    capacity_ = size;
    used_ = 0;
}

inline void PositionIndex::insert(VarId id, std::uint32_t pos) {
    // Position npos marks nothing, but a cell of id 2^32-1 at npos would read as empty.
    if (pos == npos) [[unlikely]] panic("expression part holds too many entries");
    if (capacity_ == 0 || (std::size_t{used_} + 1) * 2 > capacity_) {
        const std::unique_ptr<std::uint64_t[]> old = std::move(cells_);
        const std::size_t old_capacity = capacity_;
        const std::uint32_t kept = used_;
        allocate(std::size_t{kept} + 1);
        for (std::size_t k = 0; k < old_capacity; ++k)
            if (old[k] != kEmpty) place(static_cast<std::uint32_t>(old[k] >> 32), static_cast<std::uint32_t>(old[k]));
        used_ = kept;
    }
    place(index_of(id), pos);
    ++used_;
}

inline void PositionIndex::clear() noexcept {
    cells_.reset();
    capacity_ = 0;
    used_ = 0;
}

template <class IdAt>
void PositionIndex::rebuild(std::size_t count, IdAt&& id_at, std::size_t more) {
    if (count >= npos) [[unlikely]] panic("expression part holds too many entries");
    allocate(count + more);  // changes nothing when it throws
    for (std::size_t p = 0; p < count; ++p) place(index_of(id_at(p)), static_cast<std::uint32_t>(p));
    used_ = static_cast<std::uint32_t>(count);
}

template <class IdAt>
void PositionIndex::make_room(std::size_t count, std::size_t more, IdAt&& id_at) {
    const std::size_t wanted = count + more;
    if (built() && wanted * 2 <= capacity_) return;
    rebuild(count, id_at, more);
}

}  // namespace orvane::expression_detail
