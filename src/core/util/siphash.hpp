// SipHash-1-3: a keyed 64-bit hash over bytes.
//
// One compression round per 8-byte block and three finalization rounds, with
// a 128-bit key given as two 64-bit halves (k0, k1). Under the all-zero key it
// is the function CPython 3.12 applies to `bytes` when hash randomization is
// off, and the one behind variable and model hashes, which must be the same in
// every process. Not a substitute for a cryptographic digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvane {

/// SipHash-1-3 fed piece by piece: any split of the input into `write` calls
/// gives the hash of the whole. Holds a few words; never allocates.
class SipHasher13 {
public:
    /// A hasher under the key (k0, k1), by default the all-zero key.
    explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept;

    /// Appends `bytes` to the input. O(n) in the bytes given.
    void write(std::span<const std::uint8_t> bytes) noexcept;
    /// Appends `bytes` to the input. O(n) in the bytes given.
    void write(std::span<const std::byte> bytes) noexcept;
    /// Appends the bytes of `text` (as stored, no terminator) to the input.
    void write(std::string_view text) noexcept;
    /// Appends `value` as 8 little-endian bytes.
    void write_u64_le(std::uint64_t value) noexcept;

    /// The hash of everything written so far. Leaves the hasher as it was, so
    /// writing may go on.
    [[nodiscard]] std::uint64_t finish() const noexcept;

private:
    void write_raw(const unsigned char* data, std::size_t size) noexcept;
    void compress(std::uint64_t block) noexcept;

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;    ///< the `tail_size_` bytes not yet compressed, little-endian
    std::uint64_t length_ = 0;  ///< bytes written; only the low byte enters the hash
    unsigned tail_size_ = 0;    ///< 0 to 7
};

/// SipHash-1-3 of `bytes` under the key (k0, k1). O(n) in the bytes.
[[nodiscard]] std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) noexcept;

/// SipHash-1-3 of the bytes of `text` under the key (k0, k1). O(n) in the bytes.
[[nodiscard]] std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view text) noexcept;

/// The value `__hash__` returns for hash `h`: h as a signed 64-bit number,
/// with -1 (CPython's error marker) replaced by -2. O(1).
[[nodiscard]] constexpr std::int64_t python_hash_value(std::uint64_t h) noexcept {
    const auto v = static_cast<std::int64_t>(h);
    return v == -1 ? -2 : v;
}

}  // namespace orvane
