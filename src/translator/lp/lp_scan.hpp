// The first phase of the LP reader: the text, line by line, sorted into
// sections.
//
// Lines end at "\n" ("\r\n" counts as "\n"; a final "\n" adds no empty
// line). A "\" starts a comment that runs to the end of its line. Each line
// is, by the first test that applies:
//
//   comment   blank (White_Space only) or "\" in the first column. After the
//             "\" and white space, the word "Model" sets the model name to
//             the rest of the comment, trimmed; so does "Problem name:". A
//             line that is blank once its comment is cut off is a comment
//             too, and names nothing.
//   end       at the start of the line, after any White_Space, "End" as a
//             whole word in any letter case; the scan stops and later lines
//             are not read.
//   header    at the start of the line, after any White_Space, a header
//             keyword (kLpHeaders, lp_keyword.hpp) as a whole word, in any
//             letter case (a blank in a keyword stands for any run of
//             White_Space); the first of the table that stands there. The
//             rest of the line, trimmed, is its first content line. So a
//             name that is a keyword ('st', 'End', 'bin') cannot start a line.
//   content   trimmed, and added to the section in force (LpSections::
//             push_line); an objective line loses everything up to its first
//             ":" (the label). Content before the first header is refused
//             with "unknown section detected".
//
// A header opens its section, or goes on with it when it was opened before
// (LpSections::open). The sections of semi-continuous variables, SOS
// constraints, lazy constraints, user cuts, general constraints and PWL
// are not read: a header alone is accepted (as some writers write them
// empty), and their first content line is refused with "{what they hold}
// are not supported".
//
// A whole word is one followed by the end of the line or a White_Space
// character: 'st1: x <= 3', 'sos1: x + y <= 1', 'endurance: y >= 1' and
// 'ENDING' are content lines. The keywords are ASCII. Of the other
// characters only U+0130 (lower case 'i' and U+0307, so never the end of a
// whole word) and U+212A (lower case 'k', in no keyword) turn into ASCII
// letters when lower-cased, so comparing ASCII letters without case is the
// same as comparing the Unicode lower-case form of the line with the keyword.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "core/util/interrupt.hpp"
#include "translator/lp/lp_sections.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

/// A header line: the section it opens and the rest of the line, trimmed.
struct LpHeader {
    LpSection section;
    std::string_view rest;
};

/// The header `line` is at its start, or nothing. O(length of the line).
[[nodiscard]] std::optional<LpHeader> lp_header(std::string_view line);

/// Blank, or "\" in the first column. O(length of the line).
[[nodiscard]] bool is_lp_comment_or_blank(std::string_view line);

/// Blank, or the word "End" at its start in any letter case. O(length of the line).
[[nodiscard]] bool is_lp_end_line(std::string_view line);

/// `line` without the comment that a "\" begins anywhere in it. O(length of the line).
[[nodiscard]] std::string_view without_lp_comment(std::string_view line);

/// The model name a comment line sets, or nothing. O(length of the line).
[[nodiscard]] std::optional<std::string_view> lp_comment_name(std::string_view comment);

/// Where LP text comes from, as far as reading it depends on that.
enum class LpSource : std::uint8_t {
    any,    ///< anyone's text, read as above
    dimod,  ///< dimod's text of a CQM (CqmTranslator.to_ek): a header or the end
            ///< stands in the first column only. dimod writes every other line
            ///< after a blank and names as they are, so ' bin x' in its Binary
            ///< list names bin and x; no objective section is the zero objective
            ///< (lp_reader.hpp)
};

/// The sections of LP text. Fails with "unknown section detected",
/// "constraint without a name: {line}", the refusal of a section it does
/// not read, or interrupted (asked per line through `check`).
/// O(length of the text); every content line is copied once.
[[nodiscard]] std::expected<LpSections, TranslationErr> scan_lp_text(std::string_view text, InterruptCheck& check,
                                                                     LpSource source = LpSource::any);

}  // namespace orvane
