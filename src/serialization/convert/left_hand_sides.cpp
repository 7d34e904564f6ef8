#include "serialization/convert/left_hand_sides.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/expression/expression.hpp"
#include "core/panic.hpp"

namespace orvane::ser {
namespace {

/// How many of the last distinct sides a record is compared with, and how
/// many of their bytes are kept for that.
constexpr std::size_t kRecentSides = 64;
constexpr std::size_t kRecentBytes = std::size_t{1} << 20;

}  // namespace

std::optional<std::uint32_t> LeftHandSides::repeated(ByteView bytes) const {
    for (const Recent& r : recent_) {
        if (r.bytes.size() == bytes.size() &&
            (bytes.empty() || std::memcmp(r.bytes.data(), bytes.data(), bytes.size()) == 0))
            return r.side;
    }
    return std::nullopt;
}

std::uint64_t LeftHandSides::repeat_cost(std::uint32_t side) const noexcept {
    return !runs_.empty() && runs_.back().side == side ? 0 : kReferenceCost;
}

void LeftHandSides::add_repeat(std::uint32_t side) {
    if (runs_.empty() || runs_.back().side != side) runs_.push_back(Run{side, 0});
    ++runs_.back().count;
    ++uses_[side];
    ++size_;
}

void LeftHandSides::add(Outcome<ExpressionBox> outcome, std::optional<Bytes> bytes) {
    const auto side = static_cast<std::uint32_t>(distinct_.size());
    if (distinct_.size() == UINT32_MAX) panic("a collection kept more distinct left-hand sides than it can number");
    distinct_.push_back(std::move(outcome));
    uses_.push_back(1);
    runs_.push_back(Run{side, 1});
    ++size_;
    if (!bytes) return;
    recent_bytes_ += bytes->size();
    recent_.push_front(Recent{side, std::move(*bytes)});
    while (recent_.size() > kRecentSides || recent_bytes_ > kRecentBytes) {
        recent_bytes_ -= recent_.back().bytes.size();
        recent_.pop_back();
    }
}

bool LeftHandSides::complete_up_to(std::uint64_t n) const noexcept {
    std::uint64_t at = 0;
    for (const Run& run : runs_) {
        if (at >= n) break;
        const Outcome<ExpressionBox>& side = distinct_[run.side];
        if (side.is_incomplete()) return false;
        if (!side.has_value()) break;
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
    const std::uint32_t side = runs_[next_run_].side;
    ++taken_in_run_;
    Outcome<ExpressionBox>& outcome = distinct_[side];
    if (--uses_[side] == 0 || !outcome.has_value()) return std::move(outcome).settle();
    return ExpressionBox(outcome.value());
}

}  // namespace orvane::ser
