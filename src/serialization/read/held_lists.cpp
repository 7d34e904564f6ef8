#include "serialization/read/held_lists.hpp"

#include <algorithm>

namespace orvane::ser {
namespace {

/// The margin every pass has, whatever its input.
constexpr std::uint64_t kBaseMargin = std::uint64_t{1} << 20;
/// The margin each byte of the input adds: what a list may hold beyond its
/// bounds grows with the input, as a decoded value does, never with a
/// count that the input declares.
constexpr std::uint64_t kMarginPerInputByte = 64;

std::uint64_t margin_for(std::uint64_t input_size) noexcept {
    const std::uint64_t scaled =
        input_size > (UINT64_MAX - kBaseMargin) / kMarginPerInputByte ? UINT64_MAX - kBaseMargin
                                                                      : input_size * kMarginPerInputByte;
    return kBaseMargin + scaled;
}

}  // namespace

DecodePass::DecodePass(std::uint64_t input_size) noexcept : margin_(margin_for(input_size)) {}

DecodePass::DecodePass(std::uint64_t input_size, const DecodePass& first)
    : margin_(margin_for(input_size)), exact_(first.short_) {}

const ListLimits* DecodePass::exact(std::uint64_t offset) const noexcept {
    if (exact_.empty()) return nullptr;
    const auto found = exact_.find(offset);
    return found == exact_.end() ? nullptr : &found->second;
}

std::uint64_t HeldLists::room_beyond(std::size_t i, std::uint64_t justified, std::uint64_t cost) const noexcept {
    if (exact_ != nullptr) return (*exact_)[i] > held_[i] ? (*exact_)[i] - held_[i] : 0;
    if (out_[i]) return 0;
    return paid_room(justified > held_[i] ? justified - held_[i] : 0, cost);
}

void HeldLists::pay_beyond(std::size_t i, std::uint64_t n, std::uint64_t justified, std::uint64_t cost) noexcept {
    const std::uint64_t free = justified > held_[i] ? justified - held_[i] : 0;
    pass_.pay((n - free) * cost);
}

bool HeldLists::holds(const ListLimits& used) {
    bool whole = true;
    for (std::size_t i = 0; i < max_bounded_lists; ++i) whole = whole && held_[i] >= std::min(used[i], seen_[i]);
    if (!whole) pass_.fell_short(at_, used);
    return whole;
}

}  // namespace orvane::ser
