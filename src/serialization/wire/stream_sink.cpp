/*
 * Puts each write into one buffer at pos_, after room() has called flush() if too little was left
 * before end_. Long writes loop, taking what fits and leaving the next round's room() to empty the
 * buffer. Nothing flushes on destruction, so the caller must end with flush().
 */
#include "serialization/wire/stream_sink.hpp"

#include <algorithm>
#include <cstring>

#include "core/panic.hpp"

namespace orvane::ser::wire {

namespace {

// A total of 5 gives 16 bytes, 1000 gives 1000 and a million gives 262144.
std::size_t buffer_for(std::uint64_t total) {
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(total, StreamSink::min_buffer_size, StreamSink::buffer_size));
}

/// Varints that a run hands to write_varints at least, unless fewer are left:
/// the room is made for them first, so that the runs stay long.
constexpr std::size_t kVarintsPerRun = 64;

}  // namespace

StreamSink::StreamSink(ByteDrain drain, std::uint64_t total, OnInterrupt on_interrupt)
    : drain_(drain),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(buffer_for(total))),
      pos_(buffer_.get()),
      end_(buffer_.get() + buffer_for(total)),
      stop_(on_interrupt) {}

void StreamSink::flush() {
    const auto used = static_cast<std::size_t>(pos_ - begin());
    if (used == 0) return;
    // Reset ahead of the stop check: a stopped sink drops its bytes, yet byte() and fixed64(),
    // which don't look at stop_, still find room.
    pos_ = begin();
    if (stop_.stopped()) return;
    drain_(ByteView(begin(), used));
    drained_ += used;
    stop_.ask(used);
}

void StreamSink::fixed64(std::uint64_t value) {
    room(8);
    for (int i = 0; i < 8; ++i) *pos_++ = static_cast<std::uint8_t>(value >> (8 * i));
}

void StreamSink::varints(std::span<const std::int64_t> values) {
    // In runs that fit the room left even at the widest varints.
    const std::size_t capacity = static_cast<std::size_t>(end_ - begin());
    while (!values.empty() && !stop_.stopped()) {
        // With a 16-byte buffer and 5 values, 50 is cut to 16, the most room() can make. At least
        // max_varint_size bytes are then free, so fit is never 0 and the loop advances.
        room(std::min(std::min(values.size(), kVarintsPerRun) * max_varint_size, capacity));
        const std::size_t fit = static_cast<std::size_t>(end_ - pos_) / max_varint_size;
        const std::size_t count = std::min(fit, values.size());
        std::uint8_t* const after = write_varints(values.first(count), pos_, end_);
        if (after == nullptr) [[unlikely]] panic("varints ran past the room made for them");
        pos_ = after;
        values = values.subspan(count);
    }
}

void StreamSink::raw(ByteView bytes) {
    while (!bytes.empty() && !stop_.stopped()) {
        room(1);
        const std::size_t count = std::min(bytes.size(), static_cast<std::size_t>(end_ - pos_));
        std::memcpy(pos_, bytes.data(), count);
        pos_ += count;
        bytes = bytes.subspan(count);
    }
}

void StreamSink::fill(std::uint8_t value, std::uint64_t n) {
    while (n != 0 && !stop_.stopped()) {
        room(1);
        const auto left = static_cast<std::uint64_t>(end_ - pos_);
        // Compared in 64 bits before narrowing, so a huge n isn't truncated first.
        const auto count = static_cast<std::size_t>(std::min(n, left));
        std::memset(pos_, value, count);
        pos_ += count;
        n -= count;
    }
}

}  // namespace orvane::ser::wire
