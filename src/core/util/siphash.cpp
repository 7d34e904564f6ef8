/*
 * Input is cut into little-endian 64-bit blocks, and each block is mixed into four state words.
 * Every write overload ends in write_raw, which holds back bytes short of a block until later
 * input completes them. Finishing mixes the leftover bytes and the length into a local copy of the
 * state. The one-shot functions take the same path, so they agree with piecewise hashing.
 */
#include "core/util/siphash.hpp"

#include <bit>
#include <cstring>

namespace orvane {
namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;

    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

// memcpy allows `p` to be unaligned. The swap on big-endian hosts gives the same block as
// write_raw's bytewise shifts.
std::uint64_t load_le(const unsigned char* p) noexcept {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1) noexcept
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher13::compress(std::uint64_t block) noexcept {
    State s{v0_, v1_, v2_, v3_ ^ block};
    s.round();
    v0_ = s.v0 ^ block;
    v1_ = s.v1;
    v2_ = s.v2;
    v3_ = s.v3;
}

// With 3 bytes pending and 10 new ones, 5 complete the block and the other 5 become the new tail.
void SipHasher13::write_raw(const unsigned char* data, std::size_t size) noexcept {
    length_ += size;
    if (tail_size_ != 0) {
        while (tail_size_ < 8 && size != 0) {
            // Widened before the shift, since a promoted int could not be shifted by up to 56
            // bits.
            tail_ |= std::uint64_t{*data++} << (8 * tail_size_++);
            --size;
        }
        // Input ran out first: falling through would reset tail_size_ to 0 and lose track of the
        // pending bytes.
        if (tail_size_ < 8) return;
        compress(tail_);
        tail_ = 0;
        tail_size_ = 0;
    }
    for (; size >= 8; data += 8, size -= 8) compress(load_le(data));
    // tail_ is zero here, so OR is enough to fill it.
    for (std::size_t i = 0; i < size; ++i) tail_ |= std::uint64_t{data[i]} << (8 * i);
    tail_size_ = static_cast<unsigned>(size);
}

void SipHasher13::write(std::span<const std::uint8_t> bytes) noexcept { write_raw(bytes.data(), bytes.size()); }

void SipHasher13::write(std::span<const std::byte> bytes) noexcept {
    write_raw(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void SipHasher13::write(std::string_view text) noexcept {
    write_raw(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void SipHasher13::write_u64_le(std::uint64_t value) noexcept {
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    write_raw(bytes, sizeof bytes);
}

std::uint64_t SipHasher13::finish() const noexcept {
    // The last block holds the pending bytes and, in its top byte, the length.
    const std::uint64_t last = (length_ << 56) | tail_;
    // At most 7 bytes are pending, so they never overlap the length byte.
    State s{v0_, v1_, v2_, v3_ ^ last};
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) noexcept {
    SipHasher13 hasher(k0, k1);
    hasher.write(bytes);
    return hasher.finish();
}

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view text) noexcept {
    SipHasher13 hasher(k0, k1);
    hasher.write(text);
    return hasher.finish();
}

}  // namespace orvane
