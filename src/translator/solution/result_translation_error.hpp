// Expected failures of the result translators besides the sample errors.
//
// A row that does not fit the environment's columns is a SolutionError of
// the three sample kinds (core/solution/solution_error.hpp); these are the
// translators' own refusals of their input.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.hpp"

namespace orvane {

enum class ResultTranslationErrc : std::uint8_t {
    array_not_contiguous,  ///< an input array neither C- nor Fortran-contiguous
    missing_result_entry,  ///< a QCTRL result without one of its four entries
    count_,
};

using ResultTranslationError = Error<ResultTranslationErrc>;

namespace result_translation_error {

/// "The given array is not contiguous"
ResultTranslationError array_not_contiguous();
/// "QCTRL result does not contain a '{entry}'."
ResultTranslationError missing_result_entry(std::string_view entry);

}  // namespace result_translation_error
}  // namespace orvane
