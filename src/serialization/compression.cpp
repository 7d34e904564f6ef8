#include "serialization/compression.hpp"

#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "core/panic.hpp"
#include "core/util/interrupt.hpp"

namespace orvane::ser {
namespace {

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const noexcept { ZSTD_freeCCtx(c); }
};

/// The next size of an output buffer that is full at `used` bytes: at least
/// one streaming block more, and geometric so that appending stays linear.
std::size_t grown(std::size_t used, std::size_t block) { return used + std::max(used, block); }

}  // namespace


namespace {

/// One frame of a stream whose size is pledged before its first byte, so
/// that the header records it and the tables are sized to it (a small
/// payload at a high level then costs little).
class FrameCompressor {
public:
    /// `first_room`: the room the frame starts with when its bound is larger.
    FrameCompressor(std::uint64_t size, std::int32_t level, std::size_t first_room) : cctx_(ZSTD_createCCtx()) {
        if (!cctx_) throw std::bad_alloc();
        fail_on(ZSTD_CCtx_setParameter(cctx_.get(), ZSTD_c_compressionLevel, level));
        // The frame ends with a checksum of its content: a damaged frame is
        // refused by the decompressor instead of read as other values.
        fail_on(ZSTD_CCtx_setParameter(cctx_.get(), ZSTD_c_checksumFlag, 1));
        fail_on(ZSTD_CCtx_setPledgedSrcSize(cctx_.get(), size));
        // The bound is computed from our own size, so it is a safe first
        // size when small; the frame grows should it ever need more.
        const auto capped = static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX / 2));
        const std::size_t bound = ZSTD_compressBound(capped);
        grow(ZSTD_isError(bound) || bound == 0 ? ZSTD_CStreamOutSize() : std::min(bound, first_room));
    }

    /// Takes the next piece of the input; after a failure nothing more.
    void take(ByteView piece) { run(piece, ZSTD_e_continue); }
    /// Takes the last piece and ends the frame: the frame, or the first failure.
    std::expected<ZstdFrame, SerError> finish(ByteView last = {}) && {
        run(last, ZSTD_e_end);
        if (failure_) return std::unexpected(std::move(*failure_));
        return std::move(frame_);
    }

private:
    void fail_on(std::size_t code) {
        if (ZSTD_isError(code) && !failure_) failure_ = ser_error::compression_failed(ZSTD_getErrorName(code));
    }

    /// Room for `capacity` bytes of frame, those written kept. Not zeroed:
    /// the library writes every byte that is kept.
    void grow(std::size_t capacity) {
        void* const moved = std::realloc(frame_.data.get(), capacity);
        if (moved == nullptr) throw std::bad_alloc();
        static_cast<void>(frame_.data.release());
        frame_.data.reset(static_cast<std::uint8_t*>(moved));
        advise_huge_pages(frame_.data.get() + frame_.size, capacity - frame_.size);
        capacity_ = capacity;
    }

    void run(ByteView piece, ZSTD_EndDirective mode) {
        if (failure_) return;
        ZSTD_inBuffer input{piece.data(), piece.size(), 0};
        for (;;) {
            if (frame_.size == capacity_) grow(grown(capacity_, ZSTD_CStreamOutSize()));
            ZSTD_outBuffer output{frame_.data.get() + frame_.size, capacity_ - frame_.size, 0};
            const std::size_t left = ZSTD_compressStream2(cctx_.get(), &output, &input, mode);
            frame_.size += output.pos;
            if (ZSTD_isError(left)) return fail_on(left);
            // continue: done once the piece is taken; end: once nothing is left to flush.
            if (mode == ZSTD_e_continue ? input.pos == input.size : left == 0) return;
        }
    }

    std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx_;
    ZstdFrame frame_;
    std::size_t capacity_ = 0;
    std::optional<SerError> failure_;
};

}  // namespace

std::expected<ZstdFrame, SerError> zstd_frame(ByteView data, std::int32_t level) {
    // The whole input goes in with the one call that ends the frame: the
    // library then compresses straight from it into room of its bound.
    return FrameCompressor(data.size(), level, SIZE_MAX).finish(data);
}

std::expected<Bytes, SerError> zstd_compress(ByteView data, std::int32_t level) {
    auto frame = zstd_frame(data, level);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return Bytes(frame->bytes().begin(), frame->bytes().end());
}

std::expected<ZstdFrame, SerError> zstd_compress_stream(
    std::uint64_t size, std::int32_t level, FunctionRef<std::expected<void, SerError>(wire::ByteDrain)> write) {
    FrameCompressor frame(size, level, std::size_t{1} << 20);
    if (auto written = write([&](ByteView piece) { frame.take(piece); }); !written)
        return std::unexpected(std::move(written.error()));
    return std::move(frame).finish();
}

ZstdSource::ZstdSource(ByteView data, const ZstdWindow& window)
    : data_(data),
      window_piece_(std::max<std::size_t>(window.piece, 1)),
      output_per_call_(std::max<std::size_t>(window.output_per_call, 1)),
      dctx_(ZSTD_createDCtx()) {
    if (dctx_ == nullptr) throw std::bad_alloc();
    set_window(0, 0);
}

ZstdSource::~ZstdSource() { ZSTD_freeDCtx(dctx_); }

void ZstdSource::set_window(std::size_t start, std::size_t end) noexcept {
    start_ = start;
    used_ = end;
    begin_ = buffer_.data() + start;
    end_ = buffer_.data() + end;
    at_end_ = done_;
}

bool ZstdSource::refill(const std::uint8_t* from, std::size_t want) {
    if (failure_) return false;
    // The bytes before `from` go: what is left moves to the front.
    const auto keep_from = static_cast<std::size_t>(from - buffer_.data());
    const std::size_t kept = used_ - keep_from;
    offset_ += keep_from - start_;
    if (keep_from != 0 && kept != 0) std::memmove(buffer_.data(), buffer_.data() + keep_from, kept);
    set_window(0, kept);
    // The room grows with the bytes that arrive, never with what is wanted:
    // a record that declares more than the frames hold costs what they hold.
    while (!done_ && used_ < want) {
        if (used_ == buffer_.size()) grow();
        if (!decompress_into(buffer_.size() - used_)) return false;
        set_window(0, used_);
    }
    return true;
}

void ZstdSource::grow() {
    const std::size_t size = std::max(window_piece_, buffer_.size() > SIZE_MAX / 2 ? SIZE_MAX : 2 * buffer_.size());
    try {
        buffer_.resize(size);
    } catch (const std::bad_alloc&) {
        fail_allocation(size, "the decompressed payload");
    }
    set_window(0, used_);
}

bool ZstdSource::decompress_into(std::size_t room) {
    ZSTD_inBuffer input{data_.data(), data_.size(), consumed_};
    const std::size_t goal = used_ + room;
    while (!done_ && used_ < goal) {
        if (frame_ended_ && input.pos < input.size) {
            // More input after a complete frame: it must be another frame.
            ZSTD_DCtx_reset(dctx_, ZSTD_reset_session_only);
            frame_ended_ = false;
        }
        // A megabyte at most per call, so that an interrupt is seen between them.
        ZSTD_outBuffer output{buffer_.data() + used_, std::min(goal - used_, output_per_call_), 0};
        const std::size_t consumed_before = input.pos;
        const std::size_t hint = ZSTD_decompressStream(dctx_, &output, &input);
        consumed_ = input.pos;
        if (ZSTD_isError(hint)) {
            failure_ = ser_error::decompression_failed(ZSTD_getErrorName(hint));
            return false;
        }
        used_ += output.pos;
        if (check_.before(work::kElement * output.pos)) [[unlikely]] {
            failure_ = ser_error::interrupted();
            return false;
        }
        if (hint == 0) frame_ended_ = true;
        // An output buffer left with room means the library holds nothing back.
        const bool output_full = output.pos == output.size;
        if (input.pos == input.size && (!output_full || frame_ended_)) {
            if (!frame_ended_) {
                failure_ = ser_error::incomplete_frame();
                return false;
            }
            done_ = true;
        } else if (!output_full && output.pos == 0 && input.pos == consumed_before) [[unlikely]] {
            panic("zstd decompression made no progress with input and output room left");
        }
    }
    return true;
}

std::expected<Bytes, SerError> zstd_decompress(ByteView data) {
    ZstdSource source(data);
    Bytes out;
    while (!source.reaches_end()) {
        if (!source.advance(source.end(), 1)) return std::unexpected(*source.failure());
        out.insert(out.end(), source.begin(), source.end());
    }
    return out;
}

}  // namespace orvane::ser
