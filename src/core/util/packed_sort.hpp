// Sorting of packed keys: a 32-bit id in the high half of a 64-bit key and
// a 32-bit position in the low half, so that sorting the keys orders the
// positions by id.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

/// Sorts packed keys (id in the high half, position in the low half) by id.
/// Ids are distinct, so the order is total. LSD radix sort in two 16-bit
/// passes for large inputs; O(n).
inline void sort_packed(std::vector<std::uint64_t>& keys) {
    if (keys.size() < 4096) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    std::vector<std::uint64_t> scratch(keys.size());
    std::vector<std::size_t> start(65537);
    for (const unsigned shift : {32u, 48u}) {
        std::fill(start.begin(), start.end(), 0);
        for (const std::uint64_t k : keys) ++start[((k >> shift) & 0xFFFF) + 1];
        for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
        for (const std::uint64_t k : keys) scratch[start[(k >> shift) & 0xFFFF]++] = k;
        keys.swap(scratch);
    }
}

}  // namespace orvane
