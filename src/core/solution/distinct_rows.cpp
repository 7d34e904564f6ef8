#include "core/solution/distinct_rows.hpp"

#include <bit>
#include <cmath>

namespace orvane {
namespace {

/// The value of `column` at `row` as a 64-bit float; the row exists.
double stored_value(const SampleColumn& column, std::uint64_t row) {
    return column.visit([row](const auto& c) { return static_cast<double>(c.data[row]); });
}

std::uint64_t mix(std::uint64_t h) noexcept {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

}  // namespace

std::optional<std::uint64_t> DistinctRows::hash_of(std::span<const double> values) noexcept {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ values.size();
    for (const double v : values) {
        if (std::isnan(v)) return std::nullopt;
        const double folded = v == 0.0 ? 0.0 : v;
        h = mix(h ^ std::bit_cast<std::uint64_t>(folded));
    }
    return h;
}

bool DistinctRows::equal(std::span<const double> values, const Slot& slot, const Solution& solution) const {
    if (slot.copy != kNoCopy) {
        for (std::size_t k = 0; k < values.size(); ++k)
            if (values[k] != copies_[slot.copy + k]) return false;
        return true;
    }
    for (std::size_t k = 0; k < values.size(); ++k)
        if (values[k] != stored_value(solution.samples[k], slot.row)) return false;
    return true;
}

std::optional<std::uint64_t> DistinctRows::find(std::span<const double> values, const Solution& solution) const {
    if (slots_.empty()) return std::nullopt;
    const auto h = hash_of(values);
    if (!h) return std::nullopt;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = *h & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.row == UINT64_MAX) return std::nullopt;
        if (slot.hash == *h && equal(values, slot, solution)) return slot.row;
    }
}

void DistinctRows::keep(std::span<const double> values, const Solution& solution, std::uint64_t row) {
    const auto h = hash_of(values);
    if (!h) return;
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot slot{*h, row, kNoCopy};
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (values[k] != stored_value(solution.samples[k], row)) {
            slot.copy = copies_.size();
            copies_.insert(copies_.end(), values.begin(), values.end());
            break;
        }
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = *h & mask;
    while (slots_[i].row != UINT64_MAX) i = (i + 1) & mask;
    slots_[i] = slot;
    ++used_;
}

void DistinctRows::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.row == UINT64_MAX) continue;
        std::size_t i = s.hash & mask;
        while (slots_[i].row != UINT64_MAX) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

}  // namespace orvane
