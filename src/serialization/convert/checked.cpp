/*
 * Puts the offending count into the text of the panic that u32_count raises past UINT32_MAX.
 */
#include "serialization/convert/checked.hpp"

#include <string>

#include "core/panic.hpp"

namespace orvane::ser {

void panic_count_overflow(std::uint64_t count) {
    panic("count " + std::to_string(count) + " does not fit the unsigned 32-bit field that carries it");
}

}  // namespace orvane::ser
