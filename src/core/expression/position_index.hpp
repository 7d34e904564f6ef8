// Hash index from a variable id to a local position.
//
// The expression parts keep their entries in flat arrays (dimod's
// `variables_`); this is the reverse map (dimod's `indices_`), built only when
// a part receives ids out of order. Open addressing with linear probing over a
// power-of-two table that is at most half full; one 64-bit cell per entry
// packs the id (high half) and the position (low half).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/panic.hpp"
#include "core/variable/varid.hpp"

namespace orvane::expression_detail {

class PositionIndex {
public:
    static constexpr std::uint32_t npos = UINT32_MAX;

    /// True once built; an unbuilt index holds nothing and owns no memory.
    [[nodiscard]] bool built() const noexcept { return !cells_.empty(); }
    /// Position recorded for `id`, or npos. O(1) expected.
    [[nodiscard]] std::uint32_t find(VarId id) const noexcept;
    /// Records `id` at `pos`; `id` must not be recorded yet. O(1) amortized.
    void insert(VarId id, std::uint32_t pos);
    /// Forgets everything and releases the table.
    void clear() noexcept;
    /// Rebuilds from `count` ids, `id_at(p)` giving the id at position p. O(count).
    template <class IdAt>
    void rebuild(std::size_t count, IdAt&& id_at);

private:
    static constexpr std::uint64_t kEmpty = UINT64_MAX;
    static constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;  // Fibonacci hashing

    [[nodiscard]] std::size_t home(std::uint32_t key) const noexcept {
        return static_cast<std::size_t>((key * kMul) >> shift_);
    }
    void allocate(std::size_t entries);
    void place(std::uint32_t key, std::uint32_t pos) noexcept;

    std::vector<std::uint64_t> cells_;
    std::size_t used_ = 0;
    unsigned shift_ = 64;
};

// ---------------------------------------------------------------------------
// Definitions

inline std::uint32_t PositionIndex::find(VarId id) const noexcept {
    if (cells_.empty()) return npos;
    const std::uint32_t key = index_of(id);
    const std::size_t mask = cells_.size() - 1;
    for (std::size_t h = home(key);; h = (h + 1) & mask) {
        const std::uint64_t cell = cells_[h];
        if (cell == kEmpty) return npos;
        if (static_cast<std::uint32_t>(cell >> 32) == key) return static_cast<std::uint32_t>(cell);
    }
}

inline void PositionIndex::place(std::uint32_t key, std::uint32_t pos) noexcept {
    const std::size_t mask = cells_.size() - 1;
    std::size_t h = home(key);
    while (cells_[h] != kEmpty) h = (h + 1) & mask;
    cells_[h] = (static_cast<std::uint64_t>(key) << 32) | pos;
}

inline void PositionIndex::allocate(std::size_t entries) {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, entries * 2));
    cells_.assign(size, kEmpty);
    shift_ = static_cast<unsigned>(64 - std::countr_zero(size));
    used_ = 0;
}

inline void PositionIndex::insert(VarId id, std::uint32_t pos) {
    // Position npos marks nothing, but a cell of id 2^32-1 at npos would read as empty.
    if (pos == npos) [[unlikely]] panic("expression part holds too many entries");
    if (cells_.empty() || (used_ + 1) * 2 > cells_.size()) {
        const std::vector<std::uint64_t> old = std::move(cells_);
        const std::size_t kept = used_;
        allocate(kept + 1);
        for (const std::uint64_t cell : old)
            if (cell != kEmpty) place(static_cast<std::uint32_t>(cell >> 32), static_cast<std::uint32_t>(cell));
        used_ = kept;
    }
    place(index_of(id), pos);
    ++used_;
}

inline void PositionIndex::clear() noexcept {
    std::vector<std::uint64_t>().swap(cells_);
    used_ = 0;
    shift_ = 64;
}

template <class IdAt>
void PositionIndex::rebuild(std::size_t count, IdAt&& id_at) {
    if (count >= npos) [[unlikely]] panic("expression part holds too many entries");
    allocate(count);
    for (std::size_t p = 0; p < count; ++p) place(index_of(id_at(p)), static_cast<std::uint32_t>(p));
    used_ = count;
}

}  // namespace orvane::expression_detail
