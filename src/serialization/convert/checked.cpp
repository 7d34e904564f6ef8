#include "serialization/convert/checked.hpp"

#include <string>

#include "core/panic.hpp"

namespace orvane::ser {

void panic_index_out_of_bounds(std::uint64_t len, std::uint64_t index) {
    panic("index out of bounds: the len is " + std::to_string(len) + " but the index is " + std::to_string(index));
}

void panic_range_end(std::uint64_t end, std::uint64_t len) {
    panic("range end index " + std::to_string(end) + " out of range for slice of length " + std::to_string(len));
}

void panic_count_overflow(std::uint64_t count) {
    panic("count " + std::to_string(count) + " does not fit the unsigned 32-bit field that carries it");
}

}  // namespace orvane::ser
