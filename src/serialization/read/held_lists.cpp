#include "serialization/read/held_lists.hpp"

#include <algorithm>
#include <utility>

namespace orvane::ser {
namespace {

/// The margin every first pass has, whatever its input.
constexpr std::uint64_t kBaseMargin = std::uint64_t{1} << 20;
/// The margin each byte of the input adds: what a list may hold beyond its
/// bounds grows with the input, as a decoded value does, never with a
/// count that the input declares.
constexpr std::uint64_t kMarginPerInputByte = 64;
/// The margin of a message of its own, per byte of its record: more than
/// any list of an expression holds for the bytes of its elements.
constexpr std::uint64_t kLocalMarginPerByte = 8;

std::uint64_t margin_for(std::uint64_t input_size) noexcept {
    const std::uint64_t scaled =
        input_size > (UINT64_MAX - kBaseMargin) / kMarginPerInputByte ? UINT64_MAX - kBaseMargin
                                                                      : input_size * kMarginPerInputByte;
    return kBaseMargin + scaled;
}

}  // namespace

DecodePass::DecodePass(std::uint64_t input_size) noexcept : margin_(margin_for(input_size)) {}

DecodePass::DecodePass(std::unordered_map<std::uint64_t, ListLimits> limits) noexcept
    : margin_(0), second_(true), limits_(std::move(limits)) {}

DecodePass DecodePass::after(const DecodePass& first) { return DecodePass(first.limits_); }

const ListLimits* DecodePass::exact(std::uint64_t offset) const noexcept {
    if (!second_ || limits_.empty()) return nullptr;
    const auto found = limits_.find(offset);
    return found == limits_.end() ? nullptr : &found->second;
}

void DecodePass::note(std::uint64_t offset, const ListLimits& used) {
    if (!second_) limits_[offset] = used;
}

HeldLists::HeldLists(DecodePass& pass, std::uint64_t at, std::optional<std::uint64_t> record) noexcept
    : pass_(pass),
      at_(at),
      exact_(pass.exact(at)),
      own_(record && *record <= kLocalRecord ? kLocalMarginPerByte * *record : 0),
      margin_(record && *record <= kLocalRecord ? &own_ : &pass.margin()) {}

std::uint64_t HeldLists::room_beyond(std::size_t i, std::uint64_t justified, std::uint64_t cost) const noexcept {
    if (exact_ != nullptr) return (*exact_)[i] > held_[i] ? (*exact_)[i] - held_[i] : 0;
    if (out_[i]) return 0;
    return paid_room(justified > held_[i] ? justified - held_[i] : 0, cost);
}

void HeldLists::pay_beyond(std::size_t i, std::uint64_t n, std::uint64_t justified, std::uint64_t cost) noexcept {
    const std::uint64_t free = justified > held_[i] ? justified - held_[i] : 0;
    margin_->pay((n - free) * cost);
    drew_ = drew_ || margin_ == &pass_.margin();
}

bool HeldLists::pay_more(std::size_t i, std::uint64_t justified, std::uint64_t bytes) noexcept {
    if (exact_ != nullptr || held_[i] < justified) return true;
    if (margin_->affordable(bytes) == 0) {
        drew_ = drew_ || margin_ == &pass_.margin();
        return false;
    }
    margin_->pay(bytes);
    drew_ = drew_ || margin_ == &pass_.margin();
    return true;
}

bool HeldLists::holds(const ListLimits& used) {
    bool whole = true;
    for (std::size_t i = 0; i < max_bounded_lists; ++i) whole = whole && held_[i] >= std::min(used[i], seen_[i]);
    if (!whole || drew_) pass_.note(at_, used);
    return whole;
}

}  // namespace orvane::ser
