/*
 * Finds an earlier row with equal values through a hash table whose slots point into two flat
 * stores, one for packed rows and one for floats. find packs the row into scratch_, hashes it and
 * probes; keep then appends that same scratch_ content, so no other find may come between the two.
 * Rows are never removed, which lets a probe stop at the first empty slot.
 */
#include "core/solution/distinct_rows.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/solution/sample_column.hpp"

namespace orvane {
namespace {

// Each step can be undone, so different inputs give different outputs. The right shifts carry high
// bits into the low ones, from which the mask picks the slot.
std::uint64_t mix(std::uint64_t h) noexcept {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

// Makes equal words count differently by position; without it the rows (1, 2) and (2, 1) would
// have the same sum.
constexpr std::uint64_t kPositionStep = 0x9e3779b97f4a7c15ULL;

/// Words are mixed on their own with their position, so the mixes do not
/// wait for one another; their sum is mixed once more.
std::uint64_t hash_bytes(std::span<const std::uint8_t> bytes) noexcept {
    std::uint64_t sum = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, 8);
        sum += mix(word + i * kPositionStep);
    }
    // The tail is padded with zeros: 12 bytes give a full word at i = 0 and four bytes at i = 8.
    if (i < bytes.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, bytes.size() - i);
        sum += mix(word + i * kPositionStep);
    }
    return mix(sum);
}

std::uint64_t hash_floats(std::span<const double> values) noexcept {
    std::uint64_t sum = ~values.size();
    for (std::size_t k = 0; k < values.size(); ++k) {
        // equal() takes 0.0 and -0.0 as the same, so they must hash the same despite their
        // different bits.
        const double folded = values[k] == 0.0 ? 0.0 : values[k];
        sum += mix(std::bit_cast<std::uint64_t>(folded) + k * kPositionStep);
    }
    return mix(sum);
}

template <class T>
std::uint8_t* put(std::uint8_t* out, T value) noexcept {
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
}

}  // namespace

DistinctRows::DistinctRows(const std::vector<Vtype>& column_types) : types_(column_types) {
    std::size_t width = 0;
    // Binary, Integer and Real columns together take 1 + 8 + 8 = 17 bytes.
    for (const Vtype t : types_) width += (t == Vtype::Binary || t == Vtype::Spin) ? 1 : 8;
    scratch_.resize(width);
}

bool DistinctRows::pack(std::span<const double> values, bool& exact) {
    exact = true;
    std::uint8_t* out = scratch_.data();
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double v = values[k];
        // Tested before the casts below, since converting a double outside the target type's range
        // is undefined.
        if (std::isnan(v) || !SampleColumn::fits(types_[k], v)) return false;
        switch (types_[k]) {
            case Vtype::Binary: {
                const auto b = static_cast<std::uint8_t>(v);
                // A 0.5 here is cut to 0 and clears exact. Packing still goes on, because the
                // later values must be checked for fit too.
                exact = exact && b == v;
                out = put(out, b);
                break;
            }
            case Vtype::Spin: {
                const auto s = static_cast<std::int8_t>(v);
                exact = exact && s == v;
                out = put(out, s);
                break;
            }
            case Vtype::Integer: {
                const auto i = static_cast<std::int64_t>(v);
                exact = exact && static_cast<double>(i) == v;
                out = put(out, i);
                break;
            }
            default: out = put(out, v == 0.0 ? 0.0 : v); break;
        }
    }
    return true;
}

// An exact row is compared through scratch_, not `values`, so scratch_ must still hold the row
// being looked up.
bool DistinctRows::equal(std::span<const double> values, const Slot& slot) const {
    // Rows without columns have no bytes, and their buffers may have no
    // storage at all: no memcmp, which must not be given a null pointer.
    if (slot.exact)
        return std::ranges::equal(std::span(packed_).subspan(slot.offset, scratch_.size()), scratch_);
    for (std::size_t k = 0; k < values.size(); ++k)
        if (values[k] != floats_[slot.offset + k]) return false;
    return true;
}

DistinctRows::Lookup DistinctRows::find(std::span<const double> values) {
    Lookup lookup;
    lookup.indexable = pack(values, lookup.exact);
    if (!lookup.indexable) return lookup;
    lookup.hash = lookup.exact ? hash_bytes(scratch_) : hash_floats(values);
    // Without slots the mask below would wrap around to all ones and the probe would read past the
    // end.
    if (slots_.empty()) return lookup;
    const std::size_t mask = slots_.size() - 1;
    // Ends because keep leaves at least half of the slots empty.
    for (std::size_t i = lookup.hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.row == kEmpty) return lookup;
        if (slot.hash == lookup.hash && slot.exact == lookup.exact && equal(values, slot)) {
            lookup.row = slot.row;
            return lookup;
        }
    }
}

// Does not look for an equal row itself: call it only when the lookup found none, or the kept rows
// stop being distinct. `row` must not be UINT64_MAX, which marks an empty slot.
void DistinctRows::keep(const Lookup& lookup, std::span<const double> values, std::uint64_t row) {
    if (!lookup.indexable) return;
    // With 16 slots, the eighth row still fits (2 * 8 = 16) and the ninth doubles the table first.
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot slot{lookup.hash, row, 0, lookup.exact};
    if (lookup.exact) {
        slot.offset = packed_.size();
        packed_.insert(packed_.end(), scratch_.begin(), scratch_.end());
    } else {
        slot.offset = floats_.size();
        floats_.insert(floats_.end(), values.begin(), values.end());
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots_[i].row != kEmpty) i = (i + 1) & mask;
    slots_[i] = slot;
    ++used_;
}

// Only slots move; the stored rows and their offsets stay. The saved hash gives the new place:
// hash 21 starts at slot 5 of 16, but at slot 21 of 32.
void DistinctRows::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.row == kEmpty) continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].row != kEmpty) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

}  // namespace orvane
