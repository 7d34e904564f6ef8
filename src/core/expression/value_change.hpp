// A change of the value that the inactive slots of a linear part hold.
#pragma once

#include <cstdint>

namespace orvane {

/// From slot `start` on (up to the next change) the inactive slots hold `value`.
struct ValueChange {
    std::uint64_t start;
    double value;
};

}  // namespace orvane
