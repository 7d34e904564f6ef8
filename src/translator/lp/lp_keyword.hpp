// The keywords of LP text, and matching one at the start of a text as LP
// readers match them: ASCII letters without case, a blank of the keyword
// standing for any run of White_Space.
//
// The reader opens a section at the headers of kLpHeaders (lp_scan.hpp);
// the writer refuses the names that LP readers would take for one of these
// keywords or for a number (lp_names.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "translator/lp/lp_sections.hpp"

namespace orvane {

/// A section header: the section it opens, and its keyword in lower case.
struct LpHeaderKeyword {
    LpSection section;
    std::string_view keyword;
};

/// The headers our reader reads, in the order it tries them: "general
/// constraints" before "general", which would take 'General Constraints'
/// for a General header.
inline constexpr std::array<LpHeaderKeyword, 33> kLpHeaders{{
    {LpSection::ObjectiveMin, "minimize"},
    {LpSection::ObjectiveMin, "minimise"},
    {LpSection::ObjectiveMin, "minimum"},
    {LpSection::ObjectiveMin, "min"},
    {LpSection::ObjectiveMax, "maximize"},
    {LpSection::ObjectiveMax, "maximise"},
    {LpSection::ObjectiveMax, "maximum"},
    {LpSection::ObjectiveMax, "max"},
    {LpSection::Constraints, "subject to"},
    {LpSection::Constraints, "such that"},
    {LpSection::Constraints, "st"},
    {LpSection::Constraints, "s.t."},
    {LpSection::Constraints, "st."},
    {LpSection::Bounds, "bounds"},
    {LpSection::Bounds, "bound"},
    {LpSection::Binary, "binary"},
    {LpSection::Binary, "binaries"},
    {LpSection::Binary, "bin"},
    {LpSection::GeneralConstraints, "general constraints"},
    {LpSection::GeneralConstraints, "gencons"},
    {LpSection::General, "general"},
    {LpSection::General, "generals"},
    {LpSection::General, "gen"},
    {LpSection::General, "integer"},
    {LpSection::General, "integers"},
    {LpSection::Continuous, "continuous"},
    {LpSection::SemiContinuous, "semi-continuous"},
    {LpSection::SemiContinuous, "semis"},
    {LpSection::SemiContinuous, "semi"},
    {LpSection::Sos, "sos"},
    {LpSection::LazyConstraints, "lazy constraints"},
    {LpSection::UserCuts, "user cuts"},
    {LpSection::PiecewiseLinear, "pwl"},
}};

/// The end of LP text.
inline constexpr std::string_view kLpEnd = "end";

/// Headers that SCIP reads and our reader does not (Integer variables).
inline constexpr std::array<std::string_view, 1> kLpOtherReadersHeaders{"int"};

/// The words LP readers take for numbers, in any letter case.
inline constexpr std::array<std::string_view, 3> kLpNumberWords{"inf", "infinity", "nan"};

/// The length of `keyword` (lower case) at the start of `text`; 0 when it
/// does not stand there. What follows it is the caller's to judge (a whole
/// word, the end of a name). O(length of the match).
[[nodiscard]] std::size_t lp_keyword_length(std::string_view text, std::string_view keyword) noexcept;

/// Whether `text` is one of kLpNumberWords in any letter case. O(1).
[[nodiscard]] bool is_lp_number_word(std::string_view text) noexcept;

}  // namespace orvane
