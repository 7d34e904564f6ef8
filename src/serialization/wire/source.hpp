// The bytes of a message as its readers take them: front to back, through a
// window that moves forward when a reader needs bytes past its end.
//
// A message held whole (a stored payload, the layers of a blob) is one
// window from the start; a decompressed one arrives a piece at a time, and
// what lies before the window is gone. Readers therefore keep positions as
// offsets from the start of the message and pointers only into the window
// of the moment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "serialization/bytes.hpp"

namespace orvane::ser::wire {

class Source {
public:
    /// The first byte of the window; it lies at offset() of the message.
    [[nodiscard]] const std::uint8_t* begin() const noexcept { return begin_; }
    /// Just past the last byte of the window.
    [[nodiscard]] const std::uint8_t* end() const noexcept { return end_; }
    /// The offset of begin() from the start of the message.
    [[nodiscard]] std::uint64_t offset() const noexcept { return offset_; }
    /// The offset of end().
    [[nodiscard]] std::uint64_t end_offset() const noexcept {
        return offset_ + static_cast<std::uint64_t>(end_ - begin_);
    }
    /// Whether end() is the end of the message.
    [[nodiscard]] bool reaches_end() const noexcept { return at_end_; }
    /// Whether the window never moves: views into it stay valid as long as
    /// the source (a message held whole).
    [[nodiscard]] bool keeps_all() const noexcept { return at_end_ && offset_ == 0 && keeps_all_; }

    /// Makes the window hold at least `want` bytes from `from` (a position
    /// inside it, or its end), or all up to the message's end. The bytes
    /// before `from` may go, and pointers into the window are to be taken
    /// anew. False when the source failed (the implementer says why); the
    /// window is then as it was. O(bytes that arrive).
    [[nodiscard]] bool advance(const std::uint8_t* from, std::size_t want) {
        if (static_cast<std::size_t>(end_ - from) >= want || at_end_) return true;
        return refill(from, want);
    }

protected:
    Source() = default;
    ~Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    /// advance() where the window holds too little.
    virtual bool refill(const std::uint8_t* from, std::size_t want) = 0;

    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t offset_ = 0;
    bool at_end_ = false;
    bool keeps_all_ = false;
};

/// A message held whole: one window from the start, which never moves.
class WholeSource final : public Source {
public:
    explicit WholeSource(ByteView bytes) noexcept {
        begin_ = bytes.data();
        end_ = bytes.data() + bytes.size();
        at_end_ = true;
        keeps_all_ = true;
    }

private:
    bool refill(const std::uint8_t*, std::size_t) override { return true; }
};

}  // namespace orvane::ser::wire
