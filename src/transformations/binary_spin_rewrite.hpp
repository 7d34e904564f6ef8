// The expression rewrite of BinarySpinPass: a list of variables, each
// replaced by an affine term of its own new variable, in list order.
//
// The result is, bit for bit, what Expression::substitute gives when called
// once per exchange in list order, the expression rebuilt each time: term
// order, constants, zero terms dropped or kept, parts present or absent,
// size. Done that way it costs O(exchanges · terms). The direct walk gets the
// same result in about O(terms log terms) for the expressions whose
// arithmetic it reproduces (finite coefficients, no product that rounds to
// zero or to infinity, no diagonal entry on a replaced variable); the others
// take the substitutions of the variables they hold.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/expression/expression_fwd.hpp"
#include "core/variable/varid.hpp"

namespace orvane {

struct Model;

/// `target` replaced by link.coef · `replacement` + link.constant.
struct Exchange {
    VarId target;
    VarId replacement;
};

/// The affine link: -0.5 s + 0.5 for a new spin s, -2 b + 1 for a new binary b.
struct ExchangeLink {
    double coef;
    double constant;
};

/// The exchanges of one run, applied to each expression of a model.
///
/// The environment holds the replacement variables already; a replacement
/// may sit in the slot of an earlier target, never of a later one, and no
/// target appears in a replacement. One object serves one thread.
class VariableExchange {
public:
    /// `slot_count`: the environment's number of slots (every id is below it). O(slot_count).
    VariableExchange(std::vector<Exchange> exchanges, ExchangeLink link, std::size_t slot_count);

    /// Every exchange applied to the objective of `model` and to the left
    /// side of each constraint, in that order, as apply does.
    void apply_to(Model& model);
    /// `e` with every exchange applied in order: the direct walk when it
    /// covers `e`, else apply_stepwise.
    [[nodiscard]] Expression apply(const Expression& e);
    /// The direct walk alone; nothing when `e` needs the substitutions.
    /// O(terms log terms) plus, per higher-order term of a target, the
    /// product of its factors.
    [[nodiscard]] std::optional<Expression> apply_directly(const Expression& e);
    /// Expression::substitute once per exchange. O(exchanges · terms).
    [[nodiscard]] Expression apply_one_by_one(const Expression& e) const;
    /// The same result with Expression::substitute only for the exchanges
    /// whose targets `e` holds and at most two others around each of them:
    /// a substitution of a variable the expression does not hold only
    /// rebuilds it, and a third rebuild in a row changes nothing.
    /// O(terms + targets held · terms).
    [[nodiscard]] Expression apply_stepwise(const Expression& e) const;

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    std::vector<Exchange> exchanges_;
    ExchangeLink link_;
    std::vector<std::uint32_t> step_of_;   ///< by slot: the exchange replacing it, or kNone
    std::vector<std::uint32_t> node_of_;   ///< by slot: scratch of apply_directly, kNone between calls
    bool targets_ascending_ = true;        ///< exchanges in ascending target order
};

}  // namespace orvane
