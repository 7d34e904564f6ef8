// Room made before a change, so that the change itself allocates nothing.
//
// An operation that must leave its target as it was when memory runs out
// makes room for everything it will append first, then changes the target
// with appends that cannot fail. Room made this way grows by doubling at the
// least, as appending one at a time would, so that making room before each
// of many small changes stays O(1) amortized.
#pragma once

#include <algorithm>
#include <cstddef>

namespace orvane {

/// Room in `v` (a std::vector or alike) for `n` more elements: the next `n`
/// appends do not allocate. std::bad_alloc leaves `v` as it was.
template <class Vector>
void reserve_more(Vector& v, std::size_t n) {
    const std::size_t wanted = v.size() + n;
    if (wanted > v.capacity()) v.reserve(std::max(wanted, 2 * v.capacity()));
}

}  // namespace orvane
