// Bit streams of the solution message: bit k is bit (k mod 8) of byte
// k div 8, so a stream of n bits takes ceil(n / 8) bytes whose unused high
// bits are 0. Binary and Spin columns and per-row flags travel this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/util/uninit_vector.hpp"
#include "serialization/bytes.hpp"

namespace orvane::ser {

/// Bytes of a stream of `bits` bits.
[[nodiscard]] constexpr std::uint64_t stream_bytes(std::uint64_t bits) noexcept { return bits / 8 + (bits % 8 != 0); }

/// Appends bits to a stream of a size fixed in advance.
class BitStreamWriter {
public:
    /// A writer of exactly `bits` bits.
    explicit BitStreamWriter(std::uint64_t bits);

    /// One bit per value: 1 for the value 1, 0 for every other. O(n).
    void append_binary(std::span<const std::uint8_t> values);
    /// One bit per value: 1 for the values 1 and 2, 0 for every other. O(n).
    void append_spin(std::span<const std::int8_t> values);
    /// One bit per flag. O(n).
    void append_flags(const std::vector<bool>& flags);

    /// The stream; writing other than the announced number of bits panics. O(1).
    [[nodiscard]] Bytes finish() &&;

private:
    void put(std::uint64_t bits, unsigned count);
    template <class T, class EightBits, class OneBit>
    void append_values(std::span<const T> values, EightBits eight_bits, OneBit one_bit);

    Bytes out_;
    std::size_t pos_ = 0;       ///< next byte of out_
    std::uint64_t pending_ = 0; ///< bits not yet stored, lowest first
    unsigned held_ = 0;         ///< how many (below 8 between calls)
};

/// Bits [first, first + count) of `stream` as values 0 and 1, appended to
/// `out`; the bits must lie within the stream (the caller checks). O(count).
void unpack_binary(ByteView stream, std::uint64_t first, std::size_t count, UninitVector<std::uint8_t>& out);
/// The same as +1 for bit 1 and -1 for bit 0.
void unpack_spin(ByteView stream, std::uint64_t first, std::size_t count, UninitVector<std::int8_t>& out);
/// The same as flags.
void unpack_flags(ByteView stream, std::uint64_t first, std::size_t count, std::vector<bool>& out);

}  // namespace orvane::ser
