// zstd compression of payloads, driven through the library's streaming API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/util/function_ref.hpp"
#include "core/util/large_buffer.hpp"
#include "serialization/bytes.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/stream_sink.hpp"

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
/// defaults for everything else; the frame header records the content size.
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

/// Decompresses every frame of a zstd stream, one after the other, a piece
/// at a time onto an output of its own, so that the caller can look at each
/// piece before it asks for the next. The output grows with the bytes
/// actually produced and kept, never with a size that a frame header
/// declares: the first piece is at most one streaming block, and each later
/// one fills the room left, which grows to as large as the output kept
/// before it once that is full. (The library's errors for damaged data can
/// depend on the room it is given, so the pieces are the same for every
/// caller that keeps every byte.)
class ZstdReader {
public:
    /// A reader of `data`, which must outlive it.
    explicit ZstdReader(ByteView data);
    ~ZstdReader();
    ZstdReader(const ZstdReader&) = delete;
    ZstdReader& operator=(const ZstdReader&) = delete;

    /// Decompresses the next piece: the bytes it added to the output. Fails
    /// with decompression_failed and the library's error name when it
    /// refuses the data, and with incomplete_frame when the data ends
    /// before a frame does (the empty input included), and with interrupted
    /// when the user asks the work to stop; nothing more can be read then. Call only while not done(). O(piece + input consumed).
    [[nodiscard]] std::expected<ByteView, SerError> next_piece();
    /// Whether the stream has ended: every frame whole, all of the data read.
    [[nodiscard]] bool done() const noexcept { return done_; }
    /// The output so far.
    [[nodiscard]] ByteView output() const noexcept { return ByteView(out_.data(), used_); }
    /// The output so far, to be changed in place before keep().
    [[nodiscard]] std::span<std::uint8_t> output() noexcept { return std::span(out_.data(), used_); }
    /// Keeps the first `size` bytes of the output (no more than it has):
    /// the caller took the rest out. The next piece goes after them.
    void keep(std::size_t size) noexcept { used_ = size < used_ ? size : used_; }
    /// Bytes decompressed so far, kept or not.
    [[nodiscard]] std::uint64_t produced() const noexcept { return produced_; }
    /// Takes the output, sized to its bytes.
    [[nodiscard]] Bytes take() &&;
    /// The content size that the frames state, when every frame states one
    /// (a statement that may be false in damaged data). O(frames + blocks).
    [[nodiscard]] std::optional<std::uint64_t> stated_size() const noexcept;

private:
    ByteView data_;
    ::ZSTD_DCtx_s* dctx_;
    std::size_t consumed_ = 0;  ///< input bytes the library took
    bool frame_ended_ = false;  ///< the last call completed a frame and flushed it
    bool done_ = false;
    Bytes out_;
    std::size_t used_ = 0;  ///< bytes of out_ written
    std::uint64_t produced_ = 0;
};

/// The bytes of every frame of `data`, one after the other, to its end, with
/// the failures of ZstdReader::next_piece. O(n) in input plus output.
[[nodiscard]] std::expected<Bytes, SerError> zstd_decompress(ByteView data);

}  // namespace orvane::ser
