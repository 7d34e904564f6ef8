// The stack left on the calling thread, for native code that recurses.
//
// Two kinds of native code go deeper without a bound of their own: walks of
// nestings (a pipeline inside a pipeline inside ..., at any depth) and code
// that re-enters itself through Python code (a pass that runs its own
// manager again, a filter predicate that filters). The interpreter's own
// recursion limit counts calls, not bytes, and one level of ours takes
// several kilobytes of C stack, so such code asks before each level whether
// the stack still has room, and refuses (an error value; RecursionError in
// Python) when less than a margin is left:
//
//   if (!stack_room_left()) return std::unexpected(NestingTooDeep{});
//
// The bounds of the thread's stack are read once per thread; afterwards the
// question costs one thread-local load and one compare. The frame address is
// compared, not the address of a local, so AddressSanitizer's fake stacks
// (locals moved to the heap) do not fool it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvane {

/// What must stay free below a frame that goes one level deeper: the
/// deepest path from one check to the next (our frames and the
/// interpreter's between them) and the path that reports the refusal.
/// Sanitized frames are several times larger.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kStackMargin = std::size_t{256} << 10;
#else
inline constexpr std::size_t kStackMargin = std::size_t{64} << 10;
#endif

/// The refusal of a walk or a re-entry that found too little stack left.
struct NestingTooDeep {};

namespace detail {

/// The calling thread's stack: a frame at most `margin` bytes above `floor`
/// or below it (down to the stack's bottom) has too little left. Until the
/// thread first asks, every frame seems to have too little, which sends the
/// first question to the slow path that reads the bounds.
struct StackLimit {
    std::uintptr_t floor = 0;                       ///< the bottom of the stack plus the margin
    std::uintptr_t margin = ~std::uintptr_t{0};  ///< all addresses until the bounds are read
};

/// Defined once, in the shared library, for every module that asks.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local StackLimit stack_limit;

/// Whether `here` is clear of the limit: an unsigned compare, under which a
/// frame above the floor wraps around to a large distance.
[[nodiscard, gnu::always_inline]] inline bool clear_of_limit(std::uintptr_t here) noexcept {
    return stack_limit.floor - here > stack_limit.margin;
}

/// Reads the calling thread's stack bounds into stack_limit when it has not
/// yet, and answers for `here` again.
[[gnu::cold, gnu::noinline]] bool stack_room_after_reading(std::uintptr_t here) noexcept;

}  // namespace detail

/// Whether the calling thread has more than kStackMargin of stack left below
/// the caller's frame. A frame outside the thread's stack (code running on a
/// stack of its own, as some coroutine libraries do) is not refused. O(1).
[[nodiscard, gnu::always_inline]] inline bool stack_room_left() noexcept {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (detail::clear_of_limit(here)) [[likely]]
        return true;
    return detail::stack_room_after_reading(here);
}

}  // namespace orvane
