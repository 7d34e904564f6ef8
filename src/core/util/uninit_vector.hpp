// Lists whose resize leaves new values of a trivial type uninitialised, for
// lists that a decoder or a copy fills right after: growing a std::vector
// writes every new value once before its filler writes it again.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace orvane {

/// std::allocator, except that a value made with no arguments is
/// default-initialised (left as it is for a trivial type), not zeroed; any
/// other is made as std::allocator_traits makes it.
template <class T>
class DefaultInitAllocator : public std::allocator<T> {
public:
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() noexcept = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
};

template <class T>
using UninitVector = std::vector<T, DefaultInitAllocator<T>>;

}  // namespace orvane
