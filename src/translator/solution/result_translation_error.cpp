/*
 * Builds the errors for results that cannot be translated, pairing each code with its message.
 */
#include "translator/solution/result_translation_error.hpp"

#include <string>

namespace orvane::result_translation_error {

ResultTranslationError array_not_contiguous() {
    return error(ResultTranslationErrc::array_not_contiguous, "The given array is not contiguous");
}

ResultTranslationError missing_result_entry(std::string_view entry) {
    // For entry solution_bitstring the text reads: QCTRL result does not contain a
    // 'solution_bitstring'.
    std::string text = "QCTRL result does not contain a '";
    text += entry;
    text += "'.";
    return error(ResultTranslationErrc::missing_result_entry, std::move(text));
}

}  // namespace orvane::result_translation_error
