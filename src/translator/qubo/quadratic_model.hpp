// What the model translators read of a model before they convert it.
//
// The dense QUBO matrix and the arrays of a binary quadratic model both
// number the variables by their position among the environment's live
// variables, in id order, and both refuse the same models: a higher-order
// objective, constraints, sense Max, or variables that are not all binary
// or all spin.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/model/model.hpp"
#include "core/variable/vtype.hpp"
#include "translator/translation_error.hpp"

namespace orvane {

/// The position of each variable slot among the live variables. The
/// identity when the environment never lost a variable.
class LivePositions {
public:
    /// Reads `env` (the caller holds its lock); `live` is its count of live variables. O(slots).
    LivePositions(const Environment& env, std::uint32_t live);

    /// The position of `slot` among the `n` live variables; a slot that holds
    /// no live variable is a fatal error. O(1).
    [[nodiscard]] std::uint32_t of(VarId slot, std::uint32_t n) const;

private:
    std::vector<std::uint32_t> map_;  ///< empty for the identity
};

/// The live variables of a model that a model translator accepts.
struct QuadraticModelVariables {
    std::vector<std::string> names;  ///< in id order
    Vtype vtype = Vtype::Binary;     ///< their common type; Binary when there are none
    LivePositions positions;
};

/// The variables of `model` (read under its lock by the caller; takes the
/// environment's lock once). Refusals, in this order: a higher-order part in
/// the objective, constraints, sense Max, a first variable of a type other
/// than Binary or Spin, a later variable of another type than the first.
/// Checks for interrupts (interrupted, util/interrupt.hpp). O(slots).
std::expected<QuadraticModelVariables, ModelTranslationError> quadratic_model_variables(const Model& model);

}  // namespace orvane
