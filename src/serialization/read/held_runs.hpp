// A list held as its values, but that runs of values stepping evenly (the
// same value over and over, or indices that count up) are held as one run
// each.
//
// An expression's quadratic entries and higher-order indices come before
// the lengths that say how far they are used, so they are held against a
// margin while they arrive. A dense QUBO of unit weights lists each row's
// neighbours counting up and one coefficient over and over: it compresses
// to about a byte per fifty entries, and held value by value it outgrows
// the margin. Held in runs, a value that goes on a run costs nothing; the
// kRunStart values held before a run pay for it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/util/reserve_more.hpp"

namespace orvane::ser {

/// Values of type `T` (an index, or a double compared and stepped by its
/// bits) in runs.
template <class T>
class HeldRuns {
public:
    /// The unsigned type of T's size, in which values step.
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    static_assert(sizeof(T) == sizeof(U) && std::is_trivially_copyable_v<T>);

    /// How many values in a row step evenly before the next ones go on a run.
    static constexpr std::size_t kRunStart = 8;

    /// The values held.
    [[nodiscard]] std::uint64_t size() const noexcept { return size_; }
    /// Whether the last run goes on (a value may go on it).
    [[nodiscard]] bool open() const noexcept { return run_open_; }
    /// Whether `bits` go on the last run, at no cost. O(1).
    [[nodiscard]] bool continues(U bits) const noexcept { return run_open_ && bits == next_; }

    /// Makes room for `n` more values held one by one.
    void reserve_more(std::size_t n) { orvane::reserve_more(values_, n); }
    /// Holds one more value one by one, not on a run. O(1) amortised.
    void push_one_by_one(U bits) {
        values_.push_back(std::bit_cast<T>(bits));
        ++size_;
        run_open_ = false;
        even_ = 1;
    }
    /// Holds one more value, given by its bits. O(1) amortised.
    void push(U bits) {
        ++size_;
        if (continues(bits)) {
            ++runs_.back().count;
            next_ = static_cast<U>(bits + step_);
            return;
        }
        if (run_open_ || values_.empty()) {
            run_open_ = false;
            even_ = 1;
        } else {
            const auto step = static_cast<U>(bits - std::bit_cast<U>(values_.back()));
            even_ = even_ > 1 && step == step_ ? even_ + 1 : 2;
            step_ = step;
        }
        values_.push_back(std::bit_cast<T>(bits));
        if (even_ >= kRunStart) {
            runs_.push_back(Run{values_.size(), step_, 0});
            run_open_ = true;
            next_ = static_cast<U>(bits + step_);
            even_ = 0;
        }
    }

    /// The first `n` values held (no more than are held), one by one. The
    /// values held one by one are moved out when no run follows them. O(n).
    [[nodiscard]] std::vector<T> take_first(std::uint64_t n) && {
        if (runs_.empty()) {
            if (n < values_.size()) values_.resize(static_cast<std::size_t>(n));
            return std::move(values_);
        }
        std::vector<T> out;
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, size_)));
        std::size_t r = 0;
        for (std::size_t i = 0; i < values_.size() && out.size() < n; ++i) {
            U bits = std::bit_cast<U>(values_[i]);
            out.push_back(values_[i]);
            if (r < runs_.size() && runs_[r].after == i + 1) {
                for (std::uint64_t k = 0; k < runs_[r].count && out.size() < n; ++k) {
                    bits = static_cast<U>(bits + runs_[r].step);
                    out.push_back(std::bit_cast<T>(bits));
                }
                ++r;
            }
        }
        return out;
    }

private:
    /// `count` values after the first `after` held one by one, each `step` past the one before.
    struct Run {
        std::size_t after;
        U step;
        std::uint64_t count;
    };

    std::vector<T> values_;
    std::vector<Run> runs_;
    std::uint64_t size_ = 0;
    std::size_t even_ = 0;  ///< how many of the last values held one by one step evenly, by step_
    U step_ = 0;
    bool run_open_ = false;  ///< whether the last run goes on
    U next_ = 0;             ///< the bits of the value that goes on it
};

}  // namespace orvane::ser
