// A stand-in for the binding layer's interrupt hook: while alive, every
// check for interrupts asks it, and it says stop at the ask after the first
// `passes` (never with std::nullopt), calling `stopped` (which must outlive
// it) each time it says so. It counts the asks.
#pragma once

#include <optional>

#include "testing.hpp"
#include "core/util/function_ref.hpp"
#include "core/util/interrupt.hpp"

namespace interrupt_support {

class StopAtAsk {
public:
    explicit StopAtAsk(std::optional<int> passes, std::optional<orvane::FunctionRef<void()>> stopped = std::nullopt) {
        passes_ = passes;
        stopped_ = stopped;
        asks_ = 0;
        replaced_ = orvane::set_interrupt_hook(&ask);
        orvane::ask_at_next_check();
    }
    ~StopAtAsk() {
        orvane::set_interrupt_hook(replaced_);
        orvane::detail::work_before_ask = orvane::kWorkBetweenAsks;
        stopped_.reset();
    }
    StopAtAsk(const StopAtAsk&) = delete;
    StopAtAsk& operator=(const StopAtAsk&) = delete;

    [[nodiscard]] static int asks() { return asks_; }

private:
    static bool ask() noexcept {
        ++asks_;
        if (passes_ && asks_ > *passes_) {
            if (stopped_) (*stopped_)();
            return true;
        }
        orvane::ask_at_next_check();
        return false;
    }

    static inline std::optional<int> passes_;
    static inline std::optional<orvane::FunctionRef<void()>> stopped_;
    static inline int asks_ = 0;
    orvane::InterruptHook replaced_ = nullptr;
};

/// Runs `op` (true when it went through) stopped at its first check, then
/// at its second, and so on, until it goes through; `unchanged()` must hold
/// after every stopped run. The number of checks it made.
template <class Op, class Unchanged>
int stop_at_each_check(Op&& op, Unchanged&& unchanged) {
    for (int passes = 0;; ++passes) {
        REQUIRE(passes < 100000);
        bool went_through = false;
        {
            const StopAtAsk stop(passes);
            went_through = op();
        }
        if (went_through) return passes;
        CHECK(unchanged());
    }
}

}  // namespace interrupt_support
