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
struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const noexcept { ZSTD_freeDCtx(d); }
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

std::expected<Bytes, SerError> zstd_decompress(ByteView data) {
    const std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    if (!dctx) throw std::bad_alloc();

    const std::size_t block = ZSTD_DStreamOutSize();
    Bytes out(std::min(block, std::max<std::size_t>(256, 4 * data.size())));
    std::size_t used = 0;
    ZSTD_inBuffer input{data.data(), data.size(), 0};
    bool frame_ended = false;  // the last call completed a frame and flushed it
    for (;;) {
        if (used == out.size()) out.resize(grown(used, block));
        if (frame_ended && input.pos < input.size) {
            // More input after a complete frame: it must be another frame.
            ZSTD_DCtx_reset(dctx.get(), ZSTD_reset_session_only);
            frame_ended = false;
        }
        ZSTD_outBuffer output{out.data() + used, out.size() - used, 0};
        const std::size_t consumed_before = input.pos;
        const std::size_t hint = ZSTD_decompressStream(dctx.get(), &output, &input);
        if (ZSTD_isError(hint)) return std::unexpected(ser_error::decompression_failed(ZSTD_getErrorName(hint)));
        used += output.pos;
        if (hint == 0) frame_ended = true;
        // An output buffer left with room means the library holds nothing back.
        const bool output_full = output.pos == output.size;
        if (input.pos == input.size && (!output_full || frame_ended)) break;
        if (!output_full && output.pos == 0 && input.pos == consumed_before) [[unlikely]] {
            panic("zstd decompression made no progress with input and output room left");
        }
    }
    if (!frame_ended) return std::unexpected(ser_error::incomplete_frame());
    out.resize(used);
    return out;
}

}  // namespace orvane::ser
