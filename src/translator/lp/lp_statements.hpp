// The expression texts of an LP read, the objective's and the left side of
// each constraint, turned into the model's objective and constraints in the
// reader's order (lp_reader.hpp, steps 5 to 7).
//
// Syntax first: the first tokenizer or parser error of any text ends the
// read before any product is expanded. Texts are taken in order; as long as
// each is a plain linear sum (lp_linear_sum.hpp) it is converted at once,
// since that costs no more than checking it. From the first text of another
// shape on, the rest are only checked, and converted through the general
// chain (parse, fold, convert) once all of them passed. The first failure
// that is not about syntax (a refused name, a malformed constraint, ...) is
// kept until the check is done: a syntax error anywhere comes first.
//
// Names are looked up in an LpNameMap in front of the environment; the
// names of a few texts ahead are asked for together, so that their cache
// misses overlap.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/constraint/comparator.hpp"
#include "core/model/model.hpp"
#include "translator/lp/lp_name_map.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

/// A constraint text cut at the ":" after its name and at its comparator.
struct LpConstraintText {
    std::string_view name;
    std::string_view left;   ///< trimmed
    std::string_view right;  ///< trimmed
    Comparator kind = Comparator::Eq;
    bool malformed = false;  ///< no ":", or no comparator after it
};

/// `text` cut as above: the name is the text before the first ":", the
/// comparator the first "<=", ">=" or "=" after it. O(length of the text).
[[nodiscard]] LpConstraintText split_lp_constraint(std::string_view text);

/// Converts the objective text into the model's objective and adds each
/// constraint text, in order; a text that holds no token is the zero
/// expression.
/// `names` maps the names of the model's variables declared so far to their
/// ids (more are added as they are met); the texts must outlive it. Fails with the
/// first syntax error, else with the first other failure in order. O(length
/// of the texts) for plain linear sums.
[[nodiscard]] std::expected<void, TranslationErr> add_lp_statements(Model& model, std::string_view objective,
                                                                    std::span<const std::string_view> constraints,
                                                                    LpNameMap& names);

}  // namespace orvane
