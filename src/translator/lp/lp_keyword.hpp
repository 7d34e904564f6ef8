// Matching an LP keyword at the start of a text, as LP readers match them:
// ASCII letters without case, a blank of the keyword standing for any run
// of White_Space.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvane {

/// The length of `keyword` (lower case) at the start of `text`; 0 when it
/// does not stand there. What follows it is the caller's to judge (a whole
/// word, the end of a name). O(length of the match).
[[nodiscard]] std::size_t lp_keyword_length(std::string_view text, std::string_view keyword) noexcept;

}  // namespace orvane
