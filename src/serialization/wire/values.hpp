// Values as packed fields store them: varints turned into their field's
// type, a block at a time, and doubles of eight bytes, the first lowest.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/util/reserve_more.hpp"
#include "serialization/bytes.hpp"
#include "serialization/wire/varint.hpp"

namespace orvane::ser::wire {

/// Conversions of varint values as the fields store them.
struct AsU32 {
    std::uint32_t operator()(std::uint64_t v) const noexcept { return static_cast<std::uint32_t>(v); }
};
struct AsU64 {
    std::uint64_t operator()(std::uint64_t v) const noexcept { return v; }
};
struct AsI64 {
    std::int64_t operator()(std::uint64_t v) const noexcept { return static_cast<std::int64_t>(v); }
};
/// The low 32 bits as two's complement, as an int32 field keeps them.
struct AsI32 {
    std::int32_t operator()(std::uint64_t v) const noexcept {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    }
};
struct AsBool {
    bool operator()(std::uint64_t v) const noexcept { return v != 0; }
};
struct AsFlag {
    std::uint8_t operator()(std::uint64_t v) const noexcept { return v != 0 ? 1 : 0; }
};

/// Calls f(value) for each of the `n` well-formed varints that make up
/// `run`: a block at a time through the run decoder. O(n).
template <class F>
void decode_each(ByteView run, std::size_t n, F&& f) {
    constexpr std::size_t kBlock = 512;
    std::int64_t values[kBlock];
    const std::uint8_t* p = run.data();
    const std::uint8_t* const end = run.data() + run.size();
    for (std::size_t first = 0; first < n; first += kBlock) {
        const std::size_t count = n - first < kBlock ? n - first : kBlock;
        p = decode_varints(ByteView(p, static_cast<std::size_t>(end - p)), count, values);
        for (std::size_t i = 0; i < count; ++i) f(static_cast<std::uint64_t>(values[i]));
    }
}

/// Appends the `n` doubles stored at `bytes` to `out`. O(n).
inline void append_doubles(std::vector<double>& out, const std::uint8_t* bytes, std::size_t n) {
    const std::size_t start = out.size();
    reserve_more(out, n);
    out.resize(start + n);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out.data() + start, bytes, 8 * n);
    } else {
        for (std::size_t i = 0; i < n; ++i) out[start + i] = std::bit_cast<double>(detail::load_le(bytes + 8 * i));
    }
}

}  // namespace orvane::ser::wire
