// An expression split into LP expression trees, for LP text and for the
// representation of models.
//
// Four optional parts, each a sum that starts from Number 0:
//   linear        c·x for every linear slot (inactive ones included) whose
//                 value is not zero, ascending; absent when every slot is zero
//   quadratic     W·(x * y), or W·(x ^ 2) for a pair of a variable with
//                 itself, for every stored pair, rows ascending, each row by
//                 neighbour; absent without a quadratic part, Number 0 alone
//                 for a present part without non-zero entries
//   higher_order  c·x·y·z… multiplied from the left in key order, for every
//                 higher-order term in insertion order (representation only)
//   constant      Number offset; absent when the offset is 0 (NaN is not 0)
// Terms whose coefficient is zero are left out: folding would remove them.
// Names are read from the expression's environment, locked once when the
// first name is read; an index beyond its slots is a fatal error.
#pragma once

#include <expected>
#include <optional>

#include "core/expression/expression_fwd.hpp"
#include "core/writer/model_text.hpp"
#include "translator/lp/lp_expr_tree.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

struct LpExprParts {
    std::optional<LpExprTree> linear;
    std::optional<LpExprTree> quadratic;
    std::optional<LpExprTree> higher_order;
    std::optional<LpExprTree> constant;

    /// Folds `linear`, `quadratic` and `higher_order` (fold_lp_tree); `constant` stays.
    /// False when told to stop for an interrupt (util/interrupt.hpp). O(nodes).
    [[nodiscard]] bool simplify();
};

/// The parts of `e` for LP text: W = c with `keep_quadratic_coefficients`,
/// 2c without (the objective, written halved). Fails with "cannot create an
/// LP file from a model with higher order terms" when `e` has a
/// higher-order part, even an empty one. Checks for interrupts about every
/// millisecond: interrupted (util/interrupt.hpp). O(stored terms).
[[nodiscard]] std::expected<LpExprParts, TranslationErr> expression_to_lp_tree(const Expression& e,
                                                                               bool keep_quadratic_coefficients);

/// The parts of `e` for the representation text: W = c, higher-order terms
/// included. A variable slot the environment lacks fails with the text of
/// the first one met (model_text.hpp); interrupted as above. O(stored terms).
[[nodiscard]] TextResult<LpExprParts> expression_to_repr_tree(const Expression& e);

}  // namespace orvane
