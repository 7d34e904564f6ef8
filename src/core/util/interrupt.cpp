#include "core/util/interrupt.hpp"

#include <utility>

namespace orvane {

namespace detail {
constinit thread_local std::int64_t work_before_ask = kWorkBetweenAsks;
constinit thread_local bool interrupts_deferred = false;
}  // namespace detail

namespace {

// Set once when the module is imported, read under the interpreter lock.
InterruptHook installed_hook = nullptr;

}  // namespace

InterruptHook set_interrupt_hook(InterruptHook hook) noexcept { return std::exchange(installed_hook, hook); }

void ask_at_next_check() noexcept { detail::work_before_ask = -1; }

bool detail::ask_hook() noexcept {
    if (interrupts_deferred) {
        work_before_ask = 0;
        return false;
    }
    work_before_ask = kWorkBetweenAsks;
    return installed_hook != nullptr && installed_hook();
}

}  // namespace orvane
