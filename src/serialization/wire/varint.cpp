#include "serialization/wire/varint.hpp"

namespace orvane::ser::wire::detail {

bool decode_varint_slow(const std::uint8_t*& pos, const std::uint8_t* end, std::uint64_t& value) noexcept {
    const auto available = static_cast<std::size_t>(end - pos);
    const std::size_t limit = available < max_varint_size ? available : max_varint_size;
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < limit; ++i) {
        const std::uint8_t byte = pos[i];
        result |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if (byte < 0x80) {
            // The tenth byte carries bit 63 alone; anything more overflows.
            if (i == max_varint_size - 1 && byte > 1) return false;
            value = result;
            pos += i + 1;
            return true;
        }
    }
    // Cut off by the end of the input, or a tenth byte that asks for more.
    return false;
}

}  // namespace orvane::ser::wire::detail
