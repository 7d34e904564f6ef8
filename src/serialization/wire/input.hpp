// The input of a message reader: a whole message or the first part of one.
#pragma once

#include <concepts>
#include <cstddef>

#include "serialization/bytes.hpp"

namespace orvane::ser::wire {

/// What a reader reads: a whole message, or the part of it that has arrived
/// so far while `more` bytes follow (`unknown_more` when their number is not
/// known). Where a read needs bytes past the part present, the reader fails
/// with an error that is cut_short(): no verdict on the whole message. Reads
/// that the part decides come out as they would on the whole.
struct Input {
    static constexpr std::size_t unknown_more = static_cast<std::size_t>(-1);

    ByteView present;
    std::size_t more = 0;

    /// A whole message.
    template <class B>
        requires std::convertible_to<const B&, ByteView>
    Input(const B& whole) noexcept : present(whole) {}  // NOLINT(google-explicit-constructor)
    /// The first part of a message that `following` more bytes complete.
    Input(ByteView part, std::size_t following) noexcept : present(part), more(following) {}
};

}  // namespace orvane::ser::wire
