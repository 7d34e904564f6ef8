// The LP reader: LP text into a model in a new environment.
//
// The scan (lp_scan.hpp) sorts the text into sections; the assembly then
// builds the model in this order, and the first failure ends the read:
//
//  1. The model, named by the comments ("unnamed" without such a comment).
//  2. The bounds lines, in order (lp_bounds.hpp); a line of no shape read
//     there is refused. A name's first line starts from the defaults
//     (0, unbounded); each line sets the sides it names.
//  3. The variables of the Binary list, then those of the General list
//     (Integer), then those of the Continuous list (Real), in list order,
//     each with the bounds its lines set; then a Real variable for every
//     other name of the bounds lines, in the order of their first lines.
//     Bounds lines of a Binary variable that set only its own domain (lower
//     side 0, upper side 1) are accepted and change nothing. A refusal of
//     the environment is the text "variable creation failed: ...".
//  4. The objective: "must have an objective in model" without a Minimize or
//     Maximize section (in dimod's text: the zero objective, minimised), "cannot have multiple objectives in model" with a second
//     objective section of either sense; the section's sense becomes the
//     model's.
//  5. The syntax of every expression text, the objective's and then the
//     left side of each constraint in order: the first tokenizer or parser
//     error ends the read before any product is expanded, so a malformed
//     text is refused in time linear in its length.
//  6. The objective's text is converted (parse, fold, convert); a text
//     without a token is the zero objective.
//  7. Each constraint text "name: left op right", op the first "<=", ">="
//     or "=" after the ":" ("malformed constraint: {name}" without one); the
//     name as written; the left side converted into an expression that has
//     the objective's size (zero when it holds no token, as writers write a
//     row whose terms cancelled); the right side read by the standard float syntax,
//     its sign also apart ('- 3'; lp_bounds.hpp: read_lp_float)
//     ("right-hand side cannot be converted to a 64-bit float: {right}");
//     then the constraint-name rule (its reason as the text) and the
//     collection ("duplicate constraint name used: {name}").
//
// Names that neither a list nor a bounds line declared become Real
// variables with default bounds where the conversion first meets them,
// also names whose terms fold away ('0 x').
// Expression texts fail with the LP expression language's texts.
//
// A failed read leaves nothing: the environment and the model are dropped.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "core/model/model.hpp"
#include "translator/lp/lp_scan.hpp"
#include "translator/lp/lp_sections.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

/// The model `text` describes, read as text of `source` (lp_scan.hpp). Any
/// bytes are accepted: ill-formed UTF-8 is refused where it stands as an
/// unexpected character or a refused name. Asks for interrupts per line, per
/// batch of statements, in products and at the end: interrupted
/// (util/interrupt.hpp). O(length of the text) for texts of sums of terms.
[[nodiscard]] std::expected<Model, TranslationErr> read_lp(std::string_view text, LpSource source = LpSource::any);

/// Steps 1 to 7 above over scanned sections; without a Minimize or Maximize
/// section dimod's text states the zero objective, minimised (dimod writes
/// no section for it).
[[nodiscard]] std::expected<Model, TranslationErr> assemble_lp_model(const LpSections& sections,
                                                                     LpSource source = LpSource::any);

}  // namespace orvane
