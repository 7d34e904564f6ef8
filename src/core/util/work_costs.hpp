// What the steps of long work cost, in the units that checks for interrupts
// count (interrupt.hpp): about a nanosecond each, so that kWorkBetweenAsks
// of them take about a millisecond. A loop counts its steps with the cost
// that describes them best, times their number. The costs are rough on
// purpose: one that is off by a factor of two only changes how often the
// hook is asked.
#pragma once

#include <cstddef>

namespace orvane::work {

/// An element copied or compared, a byte scanned: the unit.
inline constexpr std::size_t kElement = 1;
/// An entry of an array read and tested or added in one pass; a flag read
/// or written; a byte cut into tokens.
inline constexpr std::size_t kEntry = 4;
/// A value converted and stored; a term resolved or appended in order; a
/// node of a tree or a field of a message read; a line of a listing.
inline constexpr std::size_t kValue = 16;
/// A term found or inserted by a search, a pairing of two terms; a name or
/// a small list copied (a block of memory); an object converted or added
/// through Python's API.
inline constexpr std::size_t kTerm = 64;
/// A number written as text, and the piece of text around it.
inline constexpr std::size_t kNumberText = 128;
/// A row or a record besides its values: a row of samples or of a text, a
/// variable made or written, a name looked up or entered in a table, a term
/// sorted into its row, a new expression.
inline constexpr std::size_t kRow = 256;

}  // namespace orvane::work
