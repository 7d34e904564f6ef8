#include "serialization/wire/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace orvane::ser::wire {
namespace {

/// A sequence that a lead byte opens: its length (0: the byte opens none:
/// a continuation byte, C0, C1 or F5..FF) and the allowed range of its
/// first continuation byte, which rules out overlong forms, surrogates and
/// values beyond U+10FFFF. Later continuation bytes are always 80..BF.
struct Sequence {
    std::size_t length;
    std::uint8_t lo;
    std::uint8_t hi;
};

Sequence sequence_of(std::uint8_t lead) noexcept {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead >= 0xE0 && lead <= 0xEF) return {3, lead == 0xE0 ? std::uint8_t{0xA0} : std::uint8_t{0x80},
                                              lead == 0xED ? std::uint8_t{0x9F} : std::uint8_t{0xBF}};
    if (lead >= 0xF0 && lead <= 0xF4) return {4, lead == 0xF0 ? std::uint8_t{0x90} : std::uint8_t{0x80},
                                              lead == 0xF4 ? std::uint8_t{0x8F} : std::uint8_t{0xBF}};
    return {0, 0, 0};
}

}  // namespace

void Utf8Stream::feed(ByteView bytes) noexcept {
    for (const std::uint8_t b : bytes) {
        if (bad_) return;
        if (need_ != 0) {
            bad_ = b < lo_ || b > hi_;
            --need_;
            lo_ = 0x80;
            hi_ = 0xBF;
            continue;
        }
        if (b < 0x80) continue;
        const Sequence s = sequence_of(b);
        bad_ = s.length == 0;
        need_ = s.length == 0 ? 0 : static_cast<unsigned>(s.length - 1);
        lo_ = s.lo;
        hi_ = s.hi;
    }
}

bool is_valid_utf8(ByteView bytes) noexcept {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p != end) {
        if (static_cast<std::size_t>(end - p) >= 8) {
            std::uint64_t block;
            std::memcpy(&block, p, sizeof block);
            if ((block & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const std::uint8_t lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        const auto [length, lo, hi] = sequence_of(lead);
        if (length == 0) return false;
        if (static_cast<std::size_t>(end - p) < length) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (std::size_t i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
        }
        p += length;
    }
    return true;
}

}  // namespace orvane::ser::wire
