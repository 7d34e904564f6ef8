// Uninitialised memory for large arrays that are filled right away.
//
// The block comes from malloc, so memory freed a moment ago is used again
// without a page fault. On Linux the whole 2 MiB pages inside a block of
// 4 MiB or more are advised to be backed by huge pages: when the block is
// fresh, filling it then costs a handful of page faults instead of one per
// 4 KiB page, which dominates writing tens of megabytes (numpy advises its
// large arrays the same way).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "core/panic.hpp"

namespace orvane {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <class T>
using LargeBuffer = std::unique_ptr<T[], FreeDeleter>;

/// `bytes` of uninitialised memory; when there is none, AllocationFailure
/// naming `purpose` (a static text such as "the QUBO matrix", or nullptr).
[[nodiscard]] void* allocate_large(std::size_t bytes, const char* purpose = nullptr);

/// Advises the whole 2 MiB pages inside the `bytes` at `p` (a block of 4 MiB
/// or more, not yet written) to be backed by huge pages; advice only, for
/// blocks that another allocator hands out (a std::vector's, after reserve).
void advise_huge_pages(void* p, std::size_t bytes) noexcept;

/// `bytes` of zeroed memory; AllocationFailure naming `purpose` when there
/// is none. A fresh block is not written here (the system hands it out
/// zeroed): its pages are faulted in where the caller writes first.
[[nodiscard]] void* allocate_large_zeroed(std::size_t bytes, const char* purpose = nullptr);

/// Room for `count` zeroed values of T (a trivial type whose zero bytes are
/// a value); AllocationFailure naming `purpose` when there is none or the
/// size overflows.
template <class T>
[[nodiscard]] LargeBuffer<T> allocate_large_zeroed_array(std::size_t count, const char* purpose = nullptr) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    if (count > SIZE_MAX / sizeof(T)) fail_allocation(SIZE_MAX, purpose);
    return LargeBuffer<T>(static_cast<T*>(allocate_large_zeroed(count * sizeof(T), purpose)));
}

/// Room for `count` values of T (a trivial type), uninitialised;
/// AllocationFailure naming `purpose` when there is none or the size overflows.
template <class T>
[[nodiscard]] LargeBuffer<T> allocate_large_array(std::size_t count, const char* purpose = nullptr) {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
    if (count > SIZE_MAX / sizeof(T)) fail_allocation(SIZE_MAX, purpose);
    return LargeBuffer<T>(static_cast<T*>(allocate_large(count * sizeof(T), purpose)));
}

}  // namespace orvane
