// How much a ZstdSource (compression.hpp) decompresses at a time. Decoders
// take the defaults; what tunes a decoding pass (read/decode_tuning.hpp)
// carries these sizes along for the source of a compressed payload.
#pragma once

#include <cstddef>

namespace orvane::ser {

struct ZstdWindow {
    /// The least a window over decompressed frames asks the decompressor for at once.
    std::size_t piece = std::size_t{1} << 18;
    /// The most one call of the decompressor writes (an interrupt is seen between calls).
    std::size_t output_per_call = std::size_t{1} << 20;
};

}  // namespace orvane::ser
