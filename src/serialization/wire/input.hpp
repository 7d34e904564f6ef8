// The input of a message reader held whole.
#pragma once

#include <concepts>

#include "serialization/bytes.hpp"

namespace orvane::ser::wire {

/// A whole message, as bytes.
struct Input {
    ByteView present;

    template <class B>
        requires std::convertible_to<const B&, ByteView>
    Input(const B& whole) noexcept : present(whole) {}  // NOLINT(google-explicit-constructor)
};

}  // namespace orvane::ser::wire
