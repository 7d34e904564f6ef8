// zstd compression of payloads, driven through the library's streaming API.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "serialization/bytes.hpp"

namespace orvane::ser {

/// The level used when the caller gives none.
inline constexpr std::int32_t default_compression_level = 3;

/// A failure of the compressor, with the library's own message.
struct CompressionError {
    std::string text;
    friend bool operator==(const CompressionError&, const CompressionError&) = default;
};

/// Kinds of input-output failure that decompression reports.
enum class IoErrorKind : std::uint8_t {
    other,           ///< the library refused the data; the text is its error name
    unexpected_eof,  ///< the data ended inside a frame ("incomplete frame")
};

/// A failure of the decompressor.
struct IoError {
    IoErrorKind kind;
    std::string text;
    friend bool operator==(const IoError&, const IoError&) = default;
};

/// Compresses `data` into one zstd frame at `level` (the library clamps it to
/// its range; 0 means its default), without dictionary and with the library's
/// defaults for everything else; the frame header records the content size.
/// Fails with the library's message. O(n) in the data.
[[nodiscard]] std::expected<Bytes, CompressionError> zstd_compress(ByteView data, std::int32_t level);

/// Decompresses every frame of `data`, one after the other, to its end. The
/// output grows with the bytes actually produced, never with a size that a
/// frame header declares. Fails with the library's error name when it
/// refuses the data, and with "incomplete frame" when the data ends before a
/// frame does (the empty input included). O(n) in input plus output.
[[nodiscard]] std::expected<Bytes, IoError> zstd_decompress(ByteView data);

}  // namespace orvane::ser
