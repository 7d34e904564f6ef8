/*
 * Keeps a long sequence of sides as a list of distinct outcomes and a list of runs telling which
 * one stands at each place. Both ways of adding a side extend or open a run and then go through
 * push_side, which keeps the use counts and places in step. Taking replays the runs from the start
 * and resolves cycles from its own record of the sides already taken.
 */
#include "serialization/convert/left_hand_sides.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "core/expression/expression.hpp"
#include "core/panic.hpp"

namespace orvane::ser {
namespace {

std::size_t hash_of(ByteView bytes) noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

// The hash only picks a candidate; the bytes decide. When two records share a hash, only the later
// is found, so a collision can miss a repeat but cannot report a wrong one.
std::optional<std::uint32_t> LeftHandSides::repeated(ByteView bytes) const {
    const auto found = by_hash_.find(hash_of(bytes));
    if (found == by_hash_.end()) return std::nullopt;
    const Bytes& kept = found->second->bytes;
    if (kept.size() != bytes.size() || (!bytes.empty() && std::memcmp(kept.data(), bytes.data(), bytes.size()) != 0))
        return std::nullopt;
    return found->second->side;
}

// Grows to kRememberedSides entries, then overwrites the oldest: place 65536 goes to index 0. A
// lookup therefore holds only for the last 65536 places.
void LeftHandSides::RecentSides::push(std::uint32_t side) {
    if (sides_.size() < kRememberedSides) sides_.push_back(side);
    else sides_[static_cast<std::size_t>(size_ % kRememberedSides)] = side;
    ++size_;
}

// An in-order run grows only by new distinct sides, so a repeat cannot join it. In a cycle, the
// side must equal the one `back` places before size_, the place about to be filled.
bool LeftHandSides::goes_on_last_run(std::uint32_t side) const noexcept {
    if (runs_.empty()) return false;
    const Run& last = runs_.back();
    if (last.back == kInOrder) return false;
    return last.back == 0 ? last.side == side : kept_recent_.at(size_ - last.back) == side;
}

std::uint64_t LeftHandSides::repeat_cost(std::uint32_t side) const noexcept {
    return goes_on_last_run(side) ? 0 : kReferenceCost;
}

void LeftHandSides::push_side(std::uint32_t side) {
    kept_recent_.push(side);
    // size_ is still this side's own place here, so it is raised last.
    last_at_[side] = size_;
    ++uses_[side];
    ++size_;
}

void LeftHandSides::add_repeat(std::uint32_t side) {
    if (goes_on_last_run(side)) {
        ++runs_.back().count;
    } else {
        // A repeat from not too far back may start a cycle: the next sides may repeat those after it.
        const std::uint64_t back = size_ - last_at_[side];
        // After sides 0, 1, 2, a repeat of 0 has back 3 and opens {0, 3, 1}; a following 1 matches
        // place 4 - 3 = 1 and extends it. A distance of 1 becomes the plain repeat, and one beyond
        // the remembered places cannot be looked up.
        runs_.push_back(back > 1 && back <= kRememberedSides ? Run{side, static_cast<std::uint32_t>(back), 1}
                                                              : Run{side, 0, 1});
    }
    push_side(side);
}

void LeftHandSides::add(Outcome<ExpressionBox> outcome, std::optional<Bytes> bytes) {
    const auto side = static_cast<std::uint32_t>(distinct_.size());
    if (distinct_.size() == UINT32_MAX) panic("a collection kept more distinct left-hand sides than it can number");
    distinct_.push_back(std::move(outcome));
    // push_side indexes both lists by the new side, so their entries must exist first.
    uses_.push_back(0);
    last_at_.push_back(0);
    if (!runs_.empty() && runs_.back().back == kInOrder && runs_.back().side + runs_.back().count == side)
        ++runs_.back().count;
    else
        runs_.push_back(Run{side, kInOrder, 1});
    push_side(side);
    if (bytes) remember(side, std::move(*bytes));
}

void LeftHandSides::remember(std::uint32_t side, Bytes bytes) {
    const std::size_t hash = hash_of(bytes);
    remembered_bytes_ += bytes.size();
    // A deque keeps its other elements in place when one is added or removed at an end, so the
    // pointers in by_hash_ stay valid.
    remembered_.push_back(Remembered{hash, side, std::move(bytes)});
    by_hash_[hash] = &remembered_.back();
    while (remembered_.size() > kRememberedSides || remembered_bytes_ > kRememberedBytes) {
        const Remembered& oldest = remembered_.front();
        const auto found = by_hash_.find(oldest.hash);
        // A newer record with the same hash may have taken over the entry, which must then stay.
        if (found->second == &oldest) by_hash_.erase(found);
        remembered_bytes_ -= oldest.bytes.size();
        remembered_.pop_front();
    }
}

bool LeftHandSides::complete_up_to(std::uint64_t n) const noexcept {
    std::uint64_t at = 0;
    for (const Run& run : runs_) {
        if (at >= n) break;
        // The sides of a cycle were all there at their places before.
        if (run.back != 0 && run.back != kInOrder) {
            at += run.count;
            continue;
        }
        const std::uint64_t distinct = run.back == kInOrder ? std::min(run.count, n - at) : 1;
        for (std::uint64_t k = 0; k < distinct; ++k) {
            const Outcome<ExpressionBox>& side = distinct_[static_cast<std::size_t>(run.side + k)];
            if (side.is_incomplete()) return false;
            // Taking in order meets this failure before anything later, so an incomplete side
            // after it does not matter.
            if (!side.has_value()) return true;
        }
        at += run.count;
    }
    return true;
}

std::expected<ExpressionBox, SerError> LeftHandSides::take_next() {
    while (next_run_ < runs_.size() && taken_in_run_ == runs_[next_run_].count) {
        ++next_run_;
        taken_in_run_ = 0;
    }
    if (next_run_ == runs_.size()) panic("a collection took more left-hand sides than it kept");
    const Run& run = runs_[next_run_];
    const std::uint32_t side = run.back == kInOrder ? static_cast<std::uint32_t>(run.side + taken_in_run_)
                               : run.back == 0     ? run.side
                                                   : taken_recent_.at(taken_ - run.back);
    taken_recent_.push(side);
    ++taken_;
    ++taken_in_run_;
    Outcome<ExpressionBox>& outcome = distinct_[side];
    // Earlier uses copy the value and the last moves it out; a failure is moved out at once. The
    // count drops first in either case.
    if (--uses_[side] == 0 || !outcome.has_value()) return std::move(outcome).settle();
    return ExpressionBox(outcome.value());
}

}  // namespace orvane::ser
