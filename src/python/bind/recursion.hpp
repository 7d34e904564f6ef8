// RecursionError for native code that has no stack left for another level.
//
// Every entry from Python (guard.hpp) asks first whether the thread's stack
// has room for another level (core/util/stack_room.hpp), and walks of
// nestings in the core ask before each level; a refusal becomes
// RecursionError. The interpreter's own limit counts calls, not bytes:
// without these checks a thread of 512 KiB runs out of stack long before it.
#pragma once

#include "python/bind/python.hpp"

namespace bind {

/// The start of the text of RecursionError.
inline constexpr const char* kRecursionText = "maximum recursion depth exceeded";

/// Raises RecursionError "maximum recursion depth exceeded" followed by
/// `context` (" while ..."); returns false.
[[gnu::cold]] bool refuse_recursion(const char* context);

}  // namespace bind
