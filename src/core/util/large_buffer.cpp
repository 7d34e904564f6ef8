#include "core/util/large_buffer.hpp"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace orvane {

void* allocate_large(std::size_t bytes, const char* purpose) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) fail_allocation(bytes, purpose);
    advise_huge_pages(p, bytes);
    return p;
}

void* allocate_large_zeroed(std::size_t bytes, const char* purpose) {
    void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (p == nullptr) fail_allocation(bytes, purpose);
    advise_huge_pages(p, bytes);
    return p;
}

void advise_huge_pages(void* p, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole huge pages inside the block can be advised. Memory the
    // allocator hands back again is already mapped and keeps its pages.
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHugePage - 1);
    if (bytes >= 2 * kHugePage && first < last)
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // advice only
#else
    static_cast<void>(p);
    static_cast<void>(bytes);
#endif
}

}  // namespace orvane
