// zstd compression of payloads, driven through the library's streaming API.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "serialization/bytes.hpp"
#include "serialization/ser_error.hpp"

namespace orvane::ser {

/// The level used when the caller gives none.
inline constexpr std::int32_t default_compression_level = 3;

/// Compresses `data` into one zstd frame at `level` (the library clamps it to
/// its range; 0 means its default), without dictionary and with the library's
/// defaults for everything else; the frame header records the content size.
/// Fails with compression_failed and the library's message. O(n) in the data.
[[nodiscard]] std::expected<Bytes, SerError> zstd_compress(ByteView data, std::int32_t level);

/// Decompresses every frame of `data`, one after the other, to its end. The
/// output grows with the bytes actually produced, never with a size that a
/// frame header declares. Fails with decompression_failed and the library's
/// error name when it refuses the data, and with incomplete_frame when the
/// data ends before a frame does (the empty input included). O(n) in input plus output.
[[nodiscard]] std::expected<Bytes, SerError> zstd_decompress(ByteView data);

}  // namespace orvane::ser
