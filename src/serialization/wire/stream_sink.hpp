// A sink that hands the bytes it is given on in pieces.
//
// The message writer writes into it as into a BufferSink; whenever its
// buffer fills, the buffer goes to the drain (a compressor, a hash) and is
// used again, so a message of any size passes through a buffer of fixed
// size. flush() hands on what is left; the drain sees every byte once, in
// order. Made with OnInterrupt::stop, it asks whether to stop after each
// handing on; once stopped, it hands on nothing more and its writes of
// many bytes return at once (write_stop.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/util/function_ref.hpp"
#include "serialization/bytes.hpp"
#include "serialization/wire/varint.hpp"
#include "serialization/wire/write_stop.hpp"

namespace orvane::ser::wire {

/// Takes the next bytes of a stream; the view is valid during the call only.
using ByteDrain = FunctionRef<void(ByteView)>;

class StreamSink {
public:
    static constexpr bool writes = true;
    /// The largest buffer: a multiple of the compressor's block, small beside
    /// any model that streams.
    static constexpr std::size_t buffer_size = std::size_t{1} << 18;
    /// The smallest: room for the widest single value.
    static constexpr std::size_t min_buffer_size = 16;

    /// A sink into `drain` for a stream of about `total` bytes (a smaller
    /// stream takes a smaller buffer).
    StreamSink(ByteDrain drain, std::uint64_t total, OnInterrupt on_interrupt = OnInterrupt::write_on);

    void byte(std::uint8_t value) {
        room(1);
        *pos_++ = value;
    }
    void varint(std::uint64_t value) {
        if (end_ - pos_ >= 16) [[likely]] {
            pos_ = write_varint_wide(pos_, value);
            return;
        }
        room(max_varint_size);
        pos_ = write_varint(pos_, value);
    }
    void fixed64(std::uint64_t value);
    /// Each value as the varint of its two's complement.
    void varints(std::span<const std::int64_t> values);
    void raw(ByteView bytes);
    /// `n` bytes of `value`.
    void fill(std::uint8_t value, std::uint64_t n);
    /// Bytes written so far, handed on or not.
    [[nodiscard]] std::uint64_t size() const noexcept { return drained_ + static_cast<std::uint64_t>(pos_ - begin()); }
    /// Hands on the bytes not handed on yet (drops them once stopped).
    void flush();
    /// Whether it was told to stop.
    [[nodiscard]] bool stopped() const noexcept { return stop_.stopped(); }

private:
    [[nodiscard]] std::uint8_t* begin() const noexcept { return buffer_.get(); }
    /// Makes room for `n` (at most buffer_size) bytes, flushing when needed.
    void room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - pos_) < n) [[unlikely]] flush();
    }

    ByteDrain drain_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint8_t* pos_;
    std::uint8_t* end_;
    std::uint64_t drained_ = 0;
    WriteStop stop_;
};

}  // namespace orvane::ser::wire
