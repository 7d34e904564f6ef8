// zstd compression of payloads, driven through the library's streaming API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/util/function_ref.hpp"
#include "core/util/interrupt.hpp"
#include "core/util/large_buffer.hpp"
#include "core/util/uninit_vector.hpp"
#include "serialization/bytes.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/source.hpp"
#include "serialization/wire/stream_sink.hpp"
#include "serialization/zstd_window.hpp"

// The library's decompression context, declared as zstd.h does: the
// library stays an implementation detail of this layer.
struct ZSTD_DCtx_s;

namespace orvane::ser {

/// The level used when the caller gives none.
inline constexpr std::int32_t default_compression_level = 3;

/// One zstd frame, in memory of its own that the library wrote without its
/// being zeroed first.
struct ZstdFrame {
    LargeBuffer<std::uint8_t> data;
    std::size_t size = 0;

    [[nodiscard]] ByteView bytes() const noexcept { return ByteView(data.get(), size); }
};

/// Compresses `data` into one zstd frame at `level` (the library clamps it to
/// its range; 0 means its default), without dictionary and with the library's
/// defaults for everything else; the frame header records the content size,
/// and the frame ends with the checksum of its content, which readers of
/// zstd frames check.
/// The library takes the whole input in one call and compresses it straight
/// into room of its bound. Fails with compression_failed and the library's
/// message. O(n) in the data.
[[nodiscard]] std::expected<ZstdFrame, SerError> zstd_frame(ByteView data, std::int32_t level);
/// zstd_frame, as bytes of their own.
[[nodiscard]] std::expected<Bytes, SerError> zstd_compress(ByteView data, std::int32_t level);

/// zstd_frame of a stream of exactly `size` bytes that `write(drain)` hands
/// to the drain in pieces: the input is never held whole, only the library's
/// window and the frame. The library copies each piece into a window of its
/// own that wraps around, and a window in two parts takes its slower search
/// for matches: about a third more work than zstd_frame of the same bytes.
/// Fails with what `write` returns (its `interrupted`, say), or as zstd_frame.
/// O(size).
[[nodiscard]] std::expected<ZstdFrame, SerError> zstd_compress_stream(
    std::uint64_t size, std::int32_t level, FunctionRef<std::expected<void, SerError>(wire::ByteDrain)> write);

/// The decompressed bytes of every frame of a zstd stream, one frame after
/// the other, as a source that a reader takes front to back: the window
/// holds what the reader still needs and the next piece, so memory follows
/// the largest record held, never the size of the whole, nor a size that a
/// frame header or a record declares: the window grows only as its bytes
/// arrive.
class ZstdSource final : public wire::Source {
public:
    /// A source of `data`, which must outlive it, decompressed a piece of
    /// `window`'s sizes at a time.
    explicit ZstdSource(ByteView data, const ZstdWindow& window = {});
    ~ZstdSource();
    ZstdSource(const ZstdSource&) = delete;
    ZstdSource& operator=(const ZstdSource&) = delete;

    /// Why advance() failed: decompression_failed with the library's error
    /// name when it refuses the data, incomplete_frame when the data ends
    /// before a frame does (the empty data included), interrupted when the
    /// user asked the work to stop. Nothing more can be read then.
    [[nodiscard]] const std::optional<SerError>& failure() const noexcept { return failure_; }

private:
    bool refill(const std::uint8_t* from, std::size_t want) override;
    /// Decompresses into the room after the window, at most `room` bytes;
    /// false on a failure.
    bool decompress_into(std::size_t room);
    /// Doubles the room of the window (a piece at the least), its bytes kept.
    void grow();
    void set_window(std::size_t start, std::size_t end) noexcept;

    ByteView data_;
    std::size_t window_piece_;
    std::size_t output_per_call_;
    ::ZSTD_DCtx_s* dctx_;
    std::size_t consumed_ = 0;  ///< input bytes the library took
    bool frame_ended_ = false;  ///< the last call completed a frame and flushed it
    bool done_ = false;         ///< every frame whole, all of the data read
    UninitVector<std::uint8_t> buffer_;
    std::size_t start_ = 0;  ///< the window in buffer_: [start_, used_)
    std::size_t used_ = 0;
    std::optional<SerError> failure_;
    InterruptCheck check_;  ///< the decompressed bytes, asked about between calls
};

/// The bytes of every frame of `data`, one after the other, to its end, with
/// the failures of ZstdSource. O(n) in input plus output.
[[nodiscard]] std::expected<Bytes, SerError> zstd_decompress(ByteView data);

}  // namespace orvane::ser
