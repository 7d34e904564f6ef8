// The LP writer: a model as LP text, and that text as a file.
//
// The text, in this order ("\n" ends every line but the last):
//
//   \ Model {name}
//   \ Problem name: {name}
//   (an empty line)
//   Minimize | Maximize
//    obj: {objective}           objective text broken at 88 characters
//                                (lp_wrap.hpp), each piece after a space
//   Subject To                  only when there are constraints
//    {key}: {left} {op} {rhs}   one line per constraint, never broken
//   Bounds
//    {bounds line}              one per Integer and Real variable, never broken
//   Binaries                    only when there are Binary variables
//    {names}                    joined by spaces, broken at 88 characters
//   Generals                    only when there are Integer variables
//    {names}
//   End
//
// The objective is written with doubled quadratic coefficients inside
// '[ ... ] / 2', a constraint's left side with its coefficients inside
// '[ ... ]' (lp_expression_text.hpp: the text of expression_to_lp_tree,
// simplify and append_lp_text); op is "=", "<=" or ">="; the key is the
// constraint's key in the model's collection.
// Variables are listed in id order, numbers in plain float text. Bounds
// lines state the lower side in every shape, so the reader's default lower
// bound 0 never applies to them:
//
//   lo <= n <= up     both sides numbers
//   n >= lo           no upper bound
//   -inf <= n <= up   no lower bound (the reader reads "-inf" as unbounded)
//   n free            neither
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/model/model.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

/// The width at which the objective and the type lists are broken.
inline constexpr std::size_t kLpLineWidth = 88;

/// The LP text of `model`, whose lock the caller holds. Fails, in this
/// order, with "LP files cannot contain variables of type SPIN" (the first
/// Spin variable), the refusal of the model name ("LP files cannot contain
/// names with line breaks: ..." or "LP files cannot contain the model name
/// ...", lp_names.hpp), the refusal of the first variable name in id order,
/// then for the objective and each constraint in order: the refusal of the
/// constraint's name, "cannot create an LP
/// file from a model with higher order terms", the refusal of a name of
/// another environment that the text would hold, "LP files cannot contain
/// non-finite numbers: ..." for the first inf or NaN the text would hold
/// (coefficients as written, then the constant, then the right-hand side;
/// a file could only hold them as names), or internal_panic
/// when an environment's lock is held or poisoned or an expression names a
/// slot beyond its environment: fatal conditions found before any lock is
/// taken, so no lock is poisoned. Each environment lock is tried once per
/// expression (once for the variable pass). Asks for interrupts per
/// variable, per constraint, every thousand terms or so and at the end:
/// interrupted (util/interrupt.hpp). O(variables + stored terms + length of the text).
[[nodiscard]] std::expected<std::string, TranslationErr> write_lp_text(const Model& model);

/// Puts `text` into the file at `path` (file-system bytes) as
/// replace_file_content does (file_replace.hpp); its failure is file_write
/// with the system's text.
[[nodiscard]] std::expected<void, TranslationErr> write_lp_file(std::string_view path, std::string_view text);

}  // namespace orvane
