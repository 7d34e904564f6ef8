#include "serialization/wire/varint.hpp"

#include <bit>
#include <cstring>

namespace orvane::ser::wire {
namespace {

using detail::gather7;
using detail::kHighBits;
using detail::load_le;

/// decode_varint with ten bytes or more ahead: eight read at once.
bool decode_varint_wide(const std::uint8_t*& pos, std::uint64_t& value) noexcept {
    const std::uint64_t word = load_le(pos);
    const std::uint64_t stops = ~word & kHighBits;
    if (stops != 0) {
        const unsigned bytes = (static_cast<unsigned>(std::countr_zero(stops)) >> 3) + 1;
        const unsigned unused = 64 - 8 * bytes;
        value = gather7(word << unused >> unused);
        pos += bytes;
        return true;
    }
    // Nine or ten bytes; the tenth carries bit 63 alone.
    const std::uint64_t low = gather7(word);
    const std::uint8_t ninth = pos[8];
    if (ninth < 0x80) {
        value = low | (std::uint64_t{ninth} << 56);
        pos += 9;
        return true;
    }
    const std::uint8_t tenth = pos[9];
    if (tenth > 1) return false;
    value = low | (std::uint64_t{ninth & 0x7Fu} << 56) | (std::uint64_t{tenth} << 63);
    pos += 10;
    return true;
}

}  // namespace

namespace detail {

bool decode_varint_slow(const std::uint8_t*& pos, const std::uint8_t* end, std::uint64_t& value) noexcept {
    const auto available = static_cast<std::size_t>(end - pos);
    if (available >= max_varint_size) return decode_varint_wide(pos, value);
    std::uint64_t result = 0;
    for (std::size_t i = 0; i < available; ++i) {
        const std::uint8_t byte = pos[i];
        result |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
        if (byte < 0x80) {
            value = result;
            pos += i + 1;
            return true;
        }
    }
    // Cut off by the end of the input.
    return false;
}

}  // namespace detail

std::optional<std::size_t> count_varints(ByteView bytes) noexcept {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    std::size_t count = 0;
    unsigned run = 0;  // continuation bytes since the last varint ended
    // Every varint but the first one of a word ends in that word too, so
    // only the first can be long: at most nine continuation bytes, and a
    // tenth byte of 0 or 1.
    while (end - p >= 8) {
        const std::uint64_t stops = ~load_le(p) & kHighBits;
        if (stops == 0) {
            run += 8;
            if (run > 9) return std::nullopt;
        } else {
            const unsigned first = static_cast<unsigned>(std::countr_zero(stops)) >> 3;
            const unsigned length = run + first;
            if (length > 9 || (length == 9 && p[first] > 1)) return std::nullopt;
            count += static_cast<std::size_t>(((stops >> 7) * 0x0101010101010101ULL) >> 56);  // one per stop byte
            run = static_cast<unsigned>(std::countl_zero(stops)) >> 3;
        }
        p += 8;
    }
    for (; p < end; ++p) {
        if (*p >= 0x80) {
            if (++run > 9) return std::nullopt;
            continue;
        }
        if (run == 9 && *p > 1) return std::nullopt;
        ++count;
        run = 0;
    }
    if (run != 0) return std::nullopt;  // the last varint runs past the end
    return count;
}

}  // namespace orvane::ser::wire
