// The executor: runs a pass list over a working model, filling the analysis
// cache and the timed execution log; and its inverse, the backward walk,
// which maps a solution of the transformed model back through the list.
// Both serve the PassManager for the top-level list and pipelines and
// if/else branches for nested lists; they keep no state and take no lock
// (the model is a private copy).
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "transformations/pass_node.hpp"

namespace orvane {

/// Runs `passes` in order, each timed on the wall clock from before its run
/// to after its results were stored, and logged under its name read after
/// the run. Per node: a transformation's outcome model becomes the working
/// model (its analysis value is stored under its name on DidTransform only);
/// an analysis or meta-analysis value is stored under its name; a pipeline's
/// or if/else pass's IR model becomes the working model, its cache is merged
/// (after the IfElseInfo was stored under the if/else pass's name) and its
/// log is the entry's nested log. Result: the IR of the final working model,
/// the cache and the log (no input model); or the text of the first failure
/// ("Error in transformation pass '{name}': {message}", the analysis and
/// meta-analysis forms, a pipeline's text unchanged, "Error in if-else pass:
/// {text}", kRunTooDeep when the stack has no room for the run; prefixes are
/// added as core/util/bounded_text.hpp adds them, so that a text nested at
/// any depth stays cut), everything built so far dropped. A transformation
/// answering with an action other than DidTransform or DidNothing is a fatal
/// error ("unexpected action type from TransformationPass!"). Costs are the
/// passes'.
[[nodiscard]] std::expected<IR, std::string> execute_passes(const PassList& passes, Model model, AnalysisCache cache,
                                                            const PassList& top_level_passes);

/// Pairs pass i with log entry i for i from min(|passes|, |log|) - 1 down
/// to 0 and maps `solution` back through a transformation logged
/// DidTransform or DidAnalysisTransform, an if/else pass logged DidIfElse and
/// a pipeline logged DidPipeline (the last two with the entry's nested log);
/// every other pairing leaves it unchanged. `cache` is the final cache of
/// the whole run at every depth. Refused when the stack has no room for a
/// further level of nesting. Costs are the passes'.
[[nodiscard]] std::expected<Solution, NestingTooDeep> backwards_walk(const PassList& passes, Solution solution,
                                                                     std::span<const LogElement> log,
                                                                     const AnalysisCache& cache);

/// The executor's text when the stack has no room for a further level of
/// nested passes (the text a RecursionError of a pass would give).
inline constexpr std::string_view kRunTooDeep =
    "RecursionError: maximum recursion depth exceeded while running nested passes";

}  // namespace orvane
