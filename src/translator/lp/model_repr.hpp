// The representation text of a model.
#pragma once

#include <string>

#include "core/model/model.hpp"
#include "core/writer/model_text.hpp"

namespace orvane {

/// "Model(name={name}, sense={Minimize|Maximize}, objective={text},
/// constraints=[{c1}, {c2}, ...])": the objective in representation text
/// (expression_to_repr_tree, simplified, repr_tree_to_text) with every "["
/// and then every "]" removed, the constraints as display_constraint writes
/// them (no key, no name) in collection order. The caller holds the model's
/// lock; environment locks are taken one at a time. A variable slot an
/// environment lacks fails with the text of the first one met, to be raised
/// once the locks are released; checks for interrupts about every
/// millisecond (interrupted, util/interrupt.hpp). O(size of the model).
[[nodiscard]] TextResult<std::string> model_repr_text(const Model& model);

}  // namespace orvane
