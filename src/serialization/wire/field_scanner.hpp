// A check of the outer structure of a message whose bytes arrive in pieces.
//
// The scanner walks the fields of a message as a decompressor hands out its
// bytes: each key must be one (a varint within 32 bits, a wire type of 0 to
// 5, a field number other than 0), each value must take the form its wire
// type gives, a record may not be longer than what is left of the message
// when the message's length is known, and groups must close the way they
// opened. It keeps no bytes, only what it needs to go on at the next piece.
//
// It finds no more than a reader would: what it stops at, every reader of
// the message refuses at that place or before. Which error a reader gives
// there (the texts name fields that the scanner does not know) is for the
// reader to say; see Input for reading the part that has arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "serialization/bytes.hpp"

namespace orvane::ser::wire {

class FieldScanner {
public:
    /// A scanner of a message of `length` bytes, or of unknown length.
    explicit FieldScanner(std::optional<std::uint64_t> length) noexcept : length_(length) {}

    /// Walks `piece`, the next bytes of the message. Returns false once the
    /// message cannot go on as it stands (and from then on). O(size of piece).
    bool feed(ByteView piece);

    /// Whether the bytes walked so far cannot begin the message.
    [[nodiscard]] bool refused() const noexcept { return refused_; }
    /// Bytes walked so far.
    [[nodiscard]] std::uint64_t walked() const noexcept { return walked_; }

private:
    enum class Stage : std::uint8_t {
        key,     ///< reading a key
        value,   ///< reading the varint value of a field
        length,  ///< reading the length of a record
        skip,    ///< passing over `skip_` bytes of a value
    };

    /// Takes the next byte of a varint in progress; true once it is whole
    /// (in `varint_`), false while it goes on. Refuses a varint beyond ten
    /// bytes or 64 bits.
    bool varint_byte(std::uint8_t byte);
    /// Acts on a whole key.
    void on_key(std::uint64_t key);
    /// Acts on a whole record length.
    void on_length(std::uint64_t length);
    /// Passes over the next `n` bytes.
    void skip(std::uint64_t n) noexcept;
    /// How many bytes of the message are left past the ones walked, if known.
    [[nodiscard]] std::optional<std::uint64_t> left() const noexcept;

    std::optional<std::uint64_t> length_;
    std::uint64_t walked_ = 0;
    Stage stage_ = Stage::key;
    std::uint64_t varint_ = 0;    ///< the varint in progress
    unsigned varint_bytes_ = 0;   ///< its bytes so far
    std::uint64_t skip_ = 0;      ///< bytes left to pass over
    std::vector<std::uint32_t> groups_;  ///< numbers of the open groups, innermost last
    bool refused_ = false;
};

}  // namespace orvane::ser::wire
