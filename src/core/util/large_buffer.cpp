#include "core/util/large_buffer.hpp"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orvane {

void* allocate_large(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    void* p = nullptr;
    if (bytes < kHugePage) {
        p = std::malloc(bytes == 0 ? 1 : bytes);
    } else {
        const std::size_t rounded = bytes + (kHugePage - bytes % kHugePage) % kHugePage;
        if (rounded < bytes) throw std::bad_alloc();
        p = std::aligned_alloc(kHugePage, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (p != nullptr) (void)madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
    }
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace orvane
