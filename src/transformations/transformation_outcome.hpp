// What a transformation pass answers its run with.
#pragma once

#include <optional>

#include "core/model/model.hpp"
#include "transformations/action_type.hpp"
#include "transformations/analysis_cache.hpp"

namespace orvane {

struct TransformationOutcome {
    Model model;                            ///< becomes the working model
    std::optional<AnalysisValue> analysis;  ///< stored under the pass name on DidTransform
    ActionType action = ActionType::DidNothing;  ///< the executor accepts DidTransform and DidNothing only
};

}  // namespace orvane
