// The work of PassManager.run and PassManager.backwards over a pass list.
//
// Both hold the caller's lock (the model's, the solution's) for their whole
// length, the passes' code included, so code that touches that object meets
// a busy lock. They only read it, to copy it: a fatal error raised while the
// lock is held is thrown after the lock is released, and the handle is not
// poisoned. The pass list is only read.
#pragma once

#include <expected>
#include <variant>

#include "core/solution/solution_error.hpp"
#include "transformations/pass_node.hpp"
#include "transformations/transform_error.hpp"

namespace orvane {

/// Under the model's lock: the working model (a deep copy in a new
/// environment), the input model (a deep copy of that), the dependency check,
/// then execute_passes over `passes` (also the top-level list) with an empty
/// cache. Result: that IR with the input model; or compilation with the
/// check's or the executor's text. O(model size) plus the passes' costs.
[[nodiscard]] std::expected<IR, TransformError> run_pass_manager(const PassList& passes, const ModelHandle& model);

/// Under the solution's lock: a copy walked back through `passes` against
/// the IR's log and cache (pairing by position, so any IR serves); raw
/// energies set to the objective values when the walked solution has
/// objective values and rows but no raw energies; then, when the IR has an
/// input model, given its sense and evaluated on it (model_evaluation when
/// the variable names differ); nesting_too_deep when the stack has no room
/// for the walk. O(solution size) plus the passes' and the evaluation's costs.
[[nodiscard]] std::expected<Solution, std::variant<TransformError, SolutionError>> pass_manager_backwards(
    const PassList& passes, const SolutionHandle& solution, const IR& ir);

}  // namespace orvane
