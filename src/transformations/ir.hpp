// The records of a run of passes: the timed execution log and the
// intermediate representation that bundles the transformed model, the
// analysis cache and the log.
#pragma once

#include <optional>
#include <string>
#include <utility>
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

    LogElement() = default;
    LogElement(Timing timing_, std::string pass_name_, std::optional<std::vector<LogElement>> nested_,
               ActionType kind_)
        : timing(timing_), pass_name(std::move(pass_name_)), nested(std::move(nested_)), kind(kind_) {}
    LogElement(const LogElement&) = default;
    LogElement(LogElement&&) noexcept = default;
    LogElement& operator=(const LogElement&) = default;
    LogElement& operator=(LogElement&&) noexcept = default;
    /// Frees nested logs level by level, not by recursion: a log nests as
    /// deep as the pipelines that ran.
    ~LogElement();
};

/// The intermediate representation of a run.
struct IR {
    Model model;                       ///< the transformed model
    std::optional<Model> input_model;  ///< the run's input (top-level runs only), in its own environment
    AnalysisCache cache;
    std::vector<LogElement> execution_log;  ///< one entry per pass of the list, in running order
};

}  // namespace orvane
