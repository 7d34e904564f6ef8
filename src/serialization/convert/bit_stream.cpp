#include "serialization/convert/bit_stream.hpp"

#include <bit>
#include <cstring>

#include "core/panic.hpp"

namespace orvane::ser {
namespace {

static_assert(std::endian::native == std::endian::little, "eight values are read and written as one word");

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7F;

/// Bit 8k set where byte k of `x` is zero, all other bits clear (exact: no
/// false positives from borrows).
constexpr std::uint64_t zero_bytes(std::uint64_t x) noexcept { return ~(((x & low7) + low7) | x | low7) >> 7; }

/// Bit k of the result from bit 8k of `x` (the other bits of `x` clear).
constexpr std::uint8_t gather(std::uint64_t x) noexcept {
    return static_cast<std::uint8_t>((x * 0x0102040810204080) >> 56);
}

/// Byte k of the result is bit k of `bits`.
constexpr std::uint64_t spread(std::uint8_t bits) noexcept {
    return ((((bits * ones) & 0x8040201008040201) + low7) >> 7) & ones;
}

static_assert(gather(0x0001000000000101) == 0b01000011);
static_assert(spread(0b01000011) == 0x0001000000000101);
static_assert(zero_bytes(0xFF00FF0100000001) == 0x0001000001010100);

template <class T>
std::uint64_t load8(const T* p) noexcept {
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
}

/// Bits [first, first + count) of `stream` with count at most 8, lowest first.
std::uint8_t bits_at(ByteView stream, std::uint64_t first, std::size_t count) noexcept {
    const std::size_t byte = first / 8;
    const unsigned shift = first % 8;
    unsigned v = stream[byte] >> shift;
    if (shift != 0 && shift + count > 8) v |= unsigned{stream[byte + 1]} << (8 - shift);
    return static_cast<std::uint8_t>(v & ((1u << count) - 1));
}

/// Appends count values of `stream` from bit `first`, eight at a time
/// through `eight(bits) -> word` and single ones through `one(bit)`.
template <class T, class Eight, class One>
void unpack(ByteView stream, std::uint64_t first, std::size_t count, UninitVector<T>& out, Eight eight, One one) {
    const std::size_t start = out.size();
    out.resize(start + count);
    T* dst = out.data() + start;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const std::uint64_t word = eight(bits_at(stream, first + i, 8));
        std::memcpy(dst + i, &word, 8);
    }
    if (i < count) {
        const std::uint8_t rest = bits_at(stream, first + i, count - i);
        for (std::size_t k = 0; i + k < count; ++k) dst[i + k] = one((rest >> k) & 1);
    }
}

}  // namespace

BitStreamWriter::BitStreamWriter(std::uint64_t bits) : out_(stream_bytes(bits)) {}

void BitStreamWriter::put(std::uint64_t bits, unsigned count) {
    pending_ |= bits << held_;
    held_ += count;
    while (held_ >= 8) {
        if (pos_ == out_.size()) [[unlikely]] panic("bit stream writer ran past the size announced");
        out_[pos_++] = static_cast<std::uint8_t>(pending_);
        pending_ >>= 8;
        held_ -= 8;
    }
}

template <class T, class EightBits, class OneBit>
void BitStreamWriter::append_values(std::span<const T> values, EightBits eight_bits, OneBit one_bit) {
    // Eight values complete exactly one byte (fewer than 8 bits are held
    // between calls). The state lives in locals: stores through a byte
    // pointer could alias the members.
    const std::size_t groups = values.size() / 8;
    if (out_.size() - pos_ < groups) [[unlikely]] panic("bit stream writer ran past the size announced");
    std::uint8_t* out = out_.data() + pos_;
    std::uint64_t pending = pending_;
    for (std::size_t g = 0; g < groups; ++g) {
        pending |= std::uint64_t{eight_bits(load8(values.data() + 8 * g))} << held_;
        out[g] = static_cast<std::uint8_t>(pending);
        pending >>= 8;
    }
    pos_ += groups;
    pending_ = pending;
    for (std::size_t i = 8 * groups; i < values.size(); ++i) put(one_bit(values[i]) ? 1 : 0, 1);
}

void BitStreamWriter::append_binary(std::span<const std::uint8_t> values) {
    append_values(
        values, [](std::uint64_t x) { return gather(zero_bytes(x ^ ones)); }, [](std::uint8_t v) { return v == 1; });
}

void BitStreamWriter::append_spin(std::span<const std::int8_t> values) {
    append_values(
        values, [](std::uint64_t x) { return gather(zero_bytes(x ^ ones) | zero_bytes(x ^ (2 * ones))); },
        [](std::int8_t v) { return v == 1 || v == 2; });
}

void BitStreamWriter::append_flags(const std::vector<bool>& flags) {
    for (const bool f : flags) put(f ? 1 : 0, 1);
}

Bytes BitStreamWriter::finish() && {
    if (held_ > 0) put(0, 8 - held_);
    if (pos_ != out_.size()) [[unlikely]] panic("bit stream writer wrote fewer bits than announced");
    return std::move(out_);
}

void unpack_binary(ByteView stream, std::uint64_t first, std::size_t count, UninitVector<std::uint8_t>& out) {
    unpack(stream, first, count, out, spread, [](unsigned bit) { return static_cast<std::uint8_t>(bit); });
}

void unpack_spin(ByteView stream, std::uint64_t first, std::size_t count, UninitVector<std::int8_t>& out) {
    // 0x01 for a set bit, 0xFF (-1) for a clear one.
    unpack(
        stream, first, count, out, [](std::uint8_t bits) { return ones | ((spread(bits) ^ ones) * 0xFE); },
        [](unsigned bit) { return static_cast<std::int8_t>(bit != 0 ? 1 : -1); });
}

void unpack_flags(ByteView stream, std::uint64_t first, std::size_t count, std::vector<bool>& out) {
    out.reserve(out.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t k = first + i;
        out.push_back(((stream[k / 8] >> (k % 8)) & 1) != 0);
    }
}

}  // namespace orvane::ser
