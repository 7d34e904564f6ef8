// Why a text form (of an expression, a constraint, a model) was not made.
//
// Neither failure is one the user's input causes: a term on a variable slot
// its environment lacks is a fatal error, found while the caller holds locks
// and so returned as a value to be raised once they are released; an
// interrupt is what the user asked for (util/interrupt.hpp). The text written
// meanwhile is dropped.
#pragma once

#include <cstdint>
#include <expected>

#include "core/error.hpp"

namespace orvane {

enum class TextErrc : std::uint8_t {
    missing_variable,  ///< a term on a slot the environment lacks (fatal, raised once the locks are released)
    interrupted,       ///< a long text stopped for a signal (util/interrupt.hpp)
    count_,
};

using TextError = Error<TextErrc>;

template <class T>
using TextResult = std::expected<T, TextError>;

}  // namespace orvane
