// Evaluation of a model on solutions and samples.
//
// Names join the two sides: each live variable of the model's environment
// takes the value of the sample column (or owned value) of the same name,
// wherever it stands. The objective and every constraint's left-hand side
// are resolved once per call into flat term lists over those values, then
// evaluated term by term over blocks of rows read from the typed columns.
// Each row still receives its terms in the order of orvane::evaluate
// (offset; linear ascending; quadratic rows as (c * v(j)) * v(i); higher-order
// terms in insertion order with the product from 1.0), one IEEE operation
// each, so the values are bit-identical to it.
//
// Nothing here locks the model or the solution: the caller holds them. The
// environment is read once per call under its own lock (tried; a held lock is
// returned as an internal_panic error, like every fatal condition here, so
// no caller's lock is poisoned). Fatal conditions, each an internal_panic
// error: an environment variable without a value of its name ("no entry found
// for key"), a term whose variable is not a live variable of the environment
// (the same text; reported only when a row is evaluated), a value column
// missing or shorter than the rows (the texts of SampleRef::value_at).
#pragma once

#include <expected>

#include "core/constraint/constraints.hpp"
#include "core/model/model.hpp"
#include "core/solution/sample.hpp"
#include "core/solution/solution.hpp"

namespace orvane {

/// Model::evaluate: `solution` with its evaluation stored (store_evaluation)
/// after every row was evaluated. Names that differ from the environment's
/// live names as sets: model_evaluation ("... during solution evaluation:
/// ..."). Asks for interrupts before each block of rows and at the end:
/// interrupted (util/interrupt.hpp). O(rows × (terms + variables)).
[[nodiscard]] std::expected<Solution, SolutionError> evaluate_solution(const Model& model, Solution solution);

/// Model::evaluate_sample: the result of one sample (a view's record locked
/// by the caller), every field present; the name check as above ("... during
/// sample evaluation: ..."). Like every function here, it checks for
/// interrupts while it resolves names and terms: interrupted.
/// O(terms + variables).
[[nodiscard]] std::expected<OwnedResult, SolutionError> evaluate_sample(const Model& model,
                                                                        const SampleRef& sample);

/// Model::violated_constraints: copies of the constraints the sample does
/// not satisfy, in the model's order and under the model's keys. No name
/// check: extra names are ignored; every environment variable needs a value.
/// O(constraint terms + variables).
[[nodiscard]] std::expected<Constraints, SolutionError> violated_constraints(const Model& model,
                                                                             const SampleRef& sample);

}  // namespace orvane
