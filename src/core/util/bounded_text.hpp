// Error texts that nest without a bound of their own.
//
// An error text often embeds the text of the error below it behind a prefix
// ("Error in if-else pass: " + the branch's text, "CompilationError: " + the
// text of a run that a pass started again), once per level of nesting, so a
// text grows with the depth. A text longer than kMaxEmbeddedText keeps its
// head and its tail (the outermost and the innermost levels) around a marker
// that counts the bytes left out:
//
//   {first 4096 bytes} [... {n} bytes cut ...] {last 4096 bytes}
//
// both parts shortened to whole UTF-8 characters. Adding the prefix of each
// level with prepend_bounded keeps the text cut as it grows: the result is
// the cut of the whole text, built at a cost per level that does not grow
// with the depth.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

/// The longest embedded error text; longer ones are cut.
inline constexpr std::size_t kMaxEmbeddedText = 8192;

/// Cuts `text`, when it is longer than kMaxEmbeddedText bytes, to its head
/// and tail around the marker. O(length).
void bound_text(std::string& text);

/// Puts `prefix` in front of `text` and bounds the result: `text` is an
/// uncut text or one that bound_text or prepend_bounded cut, whose marker is
/// read back, so that the result is bound_text(prefix + the whole text).
/// O(kMaxEmbeddedText + prefix length) once `text` is cut; O(length) before.
void prepend_bounded(std::string& text, std::string_view prefix);

}  // namespace orvane
