// Counting the terms a comparison of two expressions visits, so that a
// comparison of large expressions stops when the user asks
// (util/interrupt.hpp). A walk that was told to stop skips the rest of its
// terms; the comparison then answers `interrupted`.
#pragma once

#include <cstddef>

#include "core/util/interrupt.hpp"

namespace orvane::expression_detail {

/// Work of comparing one stored term with its counterpart (a lookup in a
/// large part misses the cache), in the units of util/interrupt.hpp.
inline constexpr std::size_t kTermCompareWork = 128;

/// Checks for interrupts once per 1024 terms compared.
using CompareCount = InterruptCount<kTermCompareWork>;

}  // namespace orvane::expression_detail
