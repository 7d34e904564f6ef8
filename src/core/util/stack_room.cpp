#include "core/util/stack_room.hpp"

#include <pthread.h>

namespace orvane::detail {

constinit thread_local StackLimit stack_limit{};

namespace {

/// The limit for a thread whose first question came from `here`.
StackLimit read_stack_limit(std::uintptr_t here) noexcept {
    std::uintptr_t low = 0;
    std::size_t size = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* address = nullptr;
        if (pthread_attr_getstack(&attr, &address, &size) != 0) size = 0;
        low = reinterpret_cast<std::uintptr_t>(address);
        pthread_attr_destroy(&attr);
    }
    // Without readable bounds, assume the smallest stack a thread is given
    // in practice: 512 KiB below the first frame that asks.
    constexpr std::uintptr_t kAssumed = std::uintptr_t{512} << 10;
    if (size == 0 || here < low || here - low > size) low = here > kAssumed ? here - kAssumed : 0;
    // A stack smaller than twice the margin keeps half of what is left.
    const std::uintptr_t room = here - low;
    const std::uintptr_t margin = room > 2 * kStackMargin ? kStackMargin : room / 2 + 1;
    return StackLimit{low + margin, margin};
}

}  // namespace

bool stack_room_after_reading(std::uintptr_t here) noexcept {
    if (stack_limit.margin == ~std::uintptr_t{0}) stack_limit = read_stack_limit(here);
    return clear_of_limit(here);
}

}  // namespace orvane::detail
