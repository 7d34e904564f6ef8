/*
 * Decides how many elements of a message's lists a decoding pass keeps. A HeldLists looks up its
 * limits in the pass when built, charges a margin as elements arrive, and holds() reports the
 * final limits back through note(). DecodePass::after carries those into a second pass, where they
 * replace bounds and margin for the messages noted.
 */
#include "serialization/read/held_lists.hpp"

#include <algorithm>
#include <utility>

namespace orvane::ser {
namespace {

/// The margin of a message of its own, per byte of its record: more than
/// any list of an expression holds for the bytes of its elements.
constexpr std::uint64_t kLocalMarginPerByte = 8;

/// What a list may hold beyond its bounds grows with the input, as a
/// decoded value does, never with a count that the input declares.
std::uint64_t margin_for(std::uint64_t input_size, const DecodeTuning& tuning) noexcept {
    const std::uint64_t per_byte = tuning.margin_per_input_byte;
    const std::uint64_t room = UINT64_MAX - tuning.base_margin;
    // Comparing with room / per_byte keeps the product from wrapping; the sum stops at UINT64_MAX.
    // With the defaults, 1000 input bytes give 16777216 + 64000 = 16841216.
    const std::uint64_t scaled = per_byte != 0 && input_size > room / per_byte ? room : input_size * per_byte;
    return tuning.base_margin + scaled;
}

}  // namespace

DecodePass::DecodePass(std::uint64_t input_size, const DecodeTuning& tuning) noexcept
    : margin_(margin_for(input_size, tuning)), local_record_(tuning.local_record), base_margin_(tuning.base_margin) {}

DecodePass::DecodePass(std::unordered_map<std::uint64_t, ListLimits> limits, std::uint64_t local_record,
                       std::uint64_t base_margin) noexcept
    : margin_(0), local_record_(local_record), base_margin_(base_margin), second_(true), limits_(std::move(limits)) {}

DecodePass DecodePass::after(const DecodePass& first) {
    return DecodePass(first.limits_, first.local_record_, first.base_margin_);
}

const ListLimits* DecodePass::exact(std::uint64_t offset) const noexcept {
    if (!second_ || limits_.empty()) return nullptr;
    const auto found = limits_.find(offset);
    return found == limits_.end() ? nullptr : &found->second;
}

void DecodePass::note(std::uint64_t offset, const ListLimits& used) {
    // A second pass leaves the map unchanged, so pointers from exact() stay valid.
    if (!second_) limits_[offset] = used;
}

// A record of 100 bytes gets 800 bytes of its own. margin_ then points into this object, which
// must stay where it was built.
HeldLists::HeldLists(DecodePass& pass, std::uint64_t at, std::optional<std::uint64_t> record) noexcept
    : pass_(pass),
      at_(at),
      exact_(pass.exact(at)),
      own_(record && *record <= pass.local_record() ? kLocalMarginPerByte * *record : 0),
      margin_(record && *record <= pass.local_record() ? &own_ : &pass.margin()) {}

std::uint64_t HeldLists::room_beyond(ListIndex i, std::uint64_t justified, std::uint64_t cost) const noexcept {
    if (exact_ != nullptr) return (*exact_)[i] > held_[i] ? (*exact_)[i] - held_[i] : 0;
    if (out_[i.at()]) return 0;
    return paid_room(justified > held_[i] ? justified - held_[i] : 0, cost);
}

// held() calls this before adding n, and only when n exceeds free, so n - free cannot wrap:
// justified 10, held 8, n 5 and cost 8 pay 24 bytes.
void HeldLists::pay_beyond(ListIndex i, std::uint64_t n, std::uint64_t justified, std::uint64_t cost) noexcept {
    const std::uint64_t free = justified > held_[i] ? justified - held_[i] : 0;
    margin_->pay((n - free) * cost);
    drew_ = drew_ || margin_ == &pass_.margin();
}

bool HeldLists::pay_more(ListIndex i, std::uint64_t justified, std::uint64_t bytes) noexcept {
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
    // A bound may exceed what arrived: used 10, seen 6, held 6 is still whole.
    for (std::size_t i = 0; i < max_bounded_lists; ++i)
        whole = whole && held_.by_number_[i] >= std::min(used.by_number_[i], seen_.by_number_[i]);
    // A whole message that drew is noted too, since a second pass has no margin to pay for those
    // elements again.
    if (!whole || drew_) pass_.note(at_, used);
    return whole;
}

}  // namespace orvane::ser
