/*
 * Limits how many values of each list are held while a message is read, going by what its bounding
 * lists have held so far. justified gives the allowance, take and taken record what came, and
 * shortfall finally tells whether a value left out was needed, returning limits from the full
 * counts if so.
 */
#include "serialization/message_lists.hpp"

#include <algorithm>
#include <bit>

#include "serialization/stream_filter.hpp"

namespace orvane::ser {

std::uint64_t MessageLists::justified(std::uint32_t number) noexcept {
    // After the first value left out nothing more is held, so the held values stay a prefix of the
    // list.
    if (left_out_at_[number] != none) return 0;
    const std::uint64_t seen = seen_[number];
    if (exact_ != nullptr) return exact_->limit[number] > seen ? exact_->limit[number] - seen : 0;
    if (seen < upto_[number]) return upto_[number] - seen;
    std::uint32_t bounds = layout_.rule(number).bounds & came_;
    std::uint64_t upto = bounds == 0 ? 0 : none;
    // Each step clears the lowest set bit: bounds 0b101 visits fields 0 and 2, and held counts of
    // 10 and 4 allow 4.
    for (; bounds != 0; bounds &= bounds - 1) upto = std::min(upto, held_[std::countr_zero(bounds)]);
    // The allowance never shrinks, even when another bounding list arrives later with fewer
    // values.
    upto_[number] = std::max(upto_[number], upto);
    return upto_[number] > seen ? upto_[number] - seen : 0;
}

void MessageLists::take(std::uint32_t number, std::uint64_t n, std::uint64_t held) noexcept {
    if (number >= counted_fields) return;
    // With 5 seen and 3 of 10 held, the first value left out has index 8.
    if (held < n && left_out_at_[number] == none) left_out_at_[number] = seen_[number] + held;
    seen_[number] += n;
    held_[number] += held;
    came_ |= std::uint32_t{1} << number;
}

void MessageLists::taken(std::uint32_t number, bool held) noexcept {
    if (number >= counted_fields) return;
    ++seen_[number];
    held_[number] += held ? 1 : 0;
    came_ |= std::uint32_t{1} << number;
}

std::optional<ListLimits> MessageLists::shortfall(std::uint64_t ordinal) const noexcept {
    if (exact_ != nullptr) return std::nullopt;
    ListLimits limits{ordinal, {}};
    bool short_of_use = false;
    for (std::uint32_t number = 0; number < counted_fields; ++number) {
        std::uint32_t bounds = layout_.rule(number).bounds;
        if (bounds == 0) continue;
        std::uint64_t used = none;
        for (; bounds != 0; bounds &= bounds - 1) used = std::min(used, seen_[std::countr_zero(bounds)]);
        limits.limit[number] = used;
        // Index 8 left out matters when 9 values are used, but not when 8 are.
        short_of_use |= left_out_at_[number] < used;
    }
    if (!short_of_use) return std::nullopt;
    return limits;
}

}  // namespace orvane::ser
