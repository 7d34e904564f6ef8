#include "core/util/stack_room.hpp"

#include <pthread.h>

namespace orvane::detail {

const char* find_stack_floor() noexcept {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    const char* low = nullptr;
    std::size_t size = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* address = nullptr;
        if (pthread_attr_getstack(&attr, &address, &size) != 0) size = 0;
        low = static_cast<const char*>(address);
        pthread_attr_destroy(&attr);
    }
    // Without readable bounds, assume the smallest stack a thread is given
    // in practice (512 KiB below the first frame that asks).
    constexpr std::size_t kAssumed = std::size_t{512} << 10;
    if (size == 0 || low == nullptr || here < low || here > low + size)
        low = here - (kAssumed < reinterpret_cast<std::uintptr_t>(here) ? kAssumed : 0);
    const std::size_t above_low = static_cast<std::size_t>(here - low);
    // A stack smaller than twice the margin keeps half of what is left.
    const std::size_t margin = above_low > 2 * kStackMargin ? kStackMargin : above_low / 2;
    stack_floor = low + margin;
    return stack_floor;
}

}  // namespace orvane::detail
