// Checked access for the conversions between messages and core values.
//
// Stored lists that contradict each other (a name list shorter than its id
// list, a row index past the row count, an index list that runs past its
// flattened array) are not decode errors: they are fatal errors with the
// slice texts of core/panic.hpp, the same a core index error gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/panic.hpp"

namespace orvane::ser {

/// Panics for a count that an unsigned 32-bit field cannot carry.
[[noreturn, gnu::cold]] void panic_count_overflow(std::uint64_t count);

/// Element `i` of `list`; past the end is panic_index_out_of_bounds. O(1).
template <class List>
auto& element(List& list, std::size_t i) {
    if (i >= list.size()) [[unlikely]] panic_index_out_of_bounds(list.size(), i);
    return list[i];
}

/// Checks `index < len` as an indexing of a list of `len` would. O(1).
inline void check_index(std::uint64_t index, std::uint64_t len) {
    if (index >= len) [[unlikely]] panic_index_out_of_bounds(len, index);
}

/// `count` as the unsigned 32-bit value of a count field; larger is fatal. O(1).
inline std::uint32_t u32_count(std::uint64_t count) {
    if (count > UINT32_MAX) [[unlikely]] panic_count_overflow(count);
    return static_cast<std::uint32_t>(count);
}

}  // namespace orvane::ser
