// How much a decoding pass holds beyond what the lists of its messages
// justify, and how much it decompresses at a time.
//
// Every decoder takes the defaults. The tests and the fuzzer make them small,
// to follow with small inputs the paths that only large ones take otherwise
// (windows that end inside a record, a margin that runs out, second passes):
// whatever they are, a payload decodes to the same outcome.
#pragma once

#include <cstdint>

#include "serialization/zstd_window.hpp"

namespace orvane::ser {

struct DecodeTuning {
    /// The margin of a first pass, whatever its input.
    std::uint64_t base_margin = std::uint64_t{16} << 20;
    /// The margin each byte of the input adds.
    std::uint64_t margin_per_input_byte = 64;
    /// The largest record whose message has a margin of its own.
    std::uint64_t local_record = std::uint64_t{1} << 20;
    /// How much a compressed payload is decompressed at a time.
    ZstdWindow window;
};

}  // namespace orvane::ser
