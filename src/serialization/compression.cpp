#include "serialization/compression.hpp"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <new>

#include "core/panic.hpp"

namespace orvane::ser {
namespace {

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const noexcept { ZSTD_freeCCtx(c); }
};

/// The next size of an output buffer that is full at `used` bytes: at least
/// one streaming block more, and geometric so that appending stays linear.
std::size_t grown(std::size_t used, std::size_t block) { return used + std::max(used, block); }

}  // namespace

std::expected<Bytes, SerError> zstd_compress(ByteView data, std::int32_t level) {
    const std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx) throw std::bad_alloc();
    const std::size_t set = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
    if (ZSTD_isError(set)) return std::unexpected(ser_error::compression_failed(ZSTD_getErrorName(set)));

    // The bound is computed from our own input, so it is a safe first size;
    // the loop below grows the buffer should the stream ever need more.
    const std::size_t bound = ZSTD_compressBound(data.size());
    Bytes out(ZSTD_isError(bound) || bound == 0 ? ZSTD_CStreamOutSize() : bound);
    std::size_t used = 0;
    ZSTD_inBuffer input{data.data(), data.size(), 0};

    // The whole input goes in with the first call, so the library knows its
    // size: the frame header records it and the tables are sized to it (a
    // small payload at a high level then costs little).
    for (;;) {
        if (used == out.size()) out.resize(grown(used, ZSTD_CStreamOutSize()));
        ZSTD_outBuffer output{out.data() + used, out.size() - used, 0};
        const std::size_t left = ZSTD_compressStream2(cctx.get(), &output, &input, ZSTD_e_end);
        if (ZSTD_isError(left)) return std::unexpected(ser_error::compression_failed(ZSTD_getErrorName(left)));
        used += output.pos;
        if (left == 0) break;
    }
    out.resize(used);
    return out;
}

ZstdReader::ZstdReader(ByteView data)
    : data_(data),
      dctx_(ZSTD_createDCtx()),
      out_(std::min(ZSTD_DStreamOutSize(), std::max<std::size_t>(256, 4 * data.size()))) {
    if (dctx_ == nullptr) throw std::bad_alloc();
}

ZstdReader::~ZstdReader() { ZSTD_freeDCtx(dctx_); }

std::optional<std::uint64_t> ZstdReader::stated_size() const noexcept {
    std::uint64_t total = 0;
    ByteView rest = data_;
    while (!rest.empty()) {
        const unsigned long long content = ZSTD_getFrameContentSize(rest.data(), rest.size());
        if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
        const std::size_t frame = ZSTD_findFrameCompressedSize(rest.data(), rest.size());
        if (ZSTD_isError(frame) || __builtin_add_overflow(total, content, &total)) return std::nullopt;
        rest = rest.subspan(frame);
    }
    return total;
}

std::expected<ByteView, SerError> ZstdReader::next_piece() {
    if (used_ == out_.size()) out_.resize(grown(used_, ZSTD_DStreamOutSize()));
    const std::size_t start = used_;
    ZSTD_inBuffer input{data_.data(), data_.size(), consumed_};
    while (!done_ && used_ < out_.size()) {
        if (frame_ended_ && input.pos < input.size) {
            // More input after a complete frame: it must be another frame.
            ZSTD_DCtx_reset(dctx_, ZSTD_reset_session_only);
            frame_ended_ = false;
        }
        ZSTD_outBuffer output{out_.data() + used_, out_.size() - used_, 0};
        const std::size_t consumed_before = input.pos;
        const std::size_t hint = ZSTD_decompressStream(dctx_, &output, &input);
        consumed_ = input.pos;
        if (ZSTD_isError(hint)) {
            done_ = true;
            return std::unexpected(ser_error::decompression_failed(ZSTD_getErrorName(hint)));
        }
        used_ += output.pos;
        produced_ += output.pos;
        if (hint == 0) frame_ended_ = true;
        // An output buffer left with room means the library holds nothing back.
        const bool output_full = output.pos == output.size;
        if (input.pos == input.size && (!output_full || frame_ended_)) {
            done_ = true;
            if (!frame_ended_) return std::unexpected(ser_error::incomplete_frame());
        } else if (!output_full && output.pos == 0 && input.pos == consumed_before) [[unlikely]] {
            panic("zstd decompression made no progress with input and output room left");
        }
    }
    return ByteView(out_.data() + start, used_ - start);
}

Bytes ZstdReader::take() && {
    out_.resize(used_);
    return std::move(out_);
}

std::expected<Bytes, SerError> zstd_decompress(ByteView data) {
    ZstdReader reader(data);
    while (!reader.done()) {
        if (auto piece = reader.next_piece(); !piece) return std::unexpected(std::move(piece.error()));
    }
    return std::move(reader).take();
}

}  // namespace orvane::ser
