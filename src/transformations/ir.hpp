// The records of a run of passes: the timed execution log and the
// intermediate representation that bundles the transformed model, the
// analysis cache and the log.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/model/model.hpp"
#include "core/solution/timing.hpp"
#include "transformations/action_type.hpp"
#include "transformations/analysis_cache.hpp"

namespace orvane {

/// One entry of an execution log.
struct LogElement {
    Timing timing;  ///< wall clock before the pass ran and after its results were stored; no qpu
    std::string pass_name;
    /// The log of a pipeline's own passes, or of the branch an if/else pass
    /// ran; absent for the other kinds.
    std::optional<std::vector<LogElement>> nested;
    ActionType kind = ActionType::DidNothing;
};

/// The intermediate representation of a run.
struct IR {
    Model model;                       ///< the transformed model
    std::optional<Model> input_model;  ///< the run's input (top-level runs only), in its own environment
    AnalysisCache cache;
    std::vector<LogElement> execution_log;  ///< one entry per pass of the list, in running order
};

}  // namespace orvane
