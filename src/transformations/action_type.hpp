// What a pass did, as the executor records it in the log.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvane {

enum class ActionType : std::uint8_t {
    DidTransform = 0,          ///< a transformation without analysis value
    DidAnalysis = 1,           ///< an analysis or meta-analysis pass yielded a value
    DidAnalysisTransform = 2,  ///< a transformation with an analysis value
    DidIfElse = 3,             ///< an if/else pass ran
    DidPipeline = 4,           ///< a pipeline ran
    DidNothing = 5,            ///< nothing changed and no value
};

inline constexpr int kActionTypeCount = 6;

/// "DidTransform", ..., "DidNothing".
constexpr std::string_view action_type_name(ActionType a) noexcept {
    switch (a) {
        case ActionType::DidTransform: return "DidTransform";
        case ActionType::DidAnalysis: return "DidAnalysis";
        case ActionType::DidAnalysisTransform: return "DidAnalysisTransform";
        case ActionType::DidIfElse: return "DidIfElse";
        case ActionType::DidPipeline: return "DidPipeline";
        case ActionType::DidNothing: return "DidNothing";
    }
    return "DidNothing";
}

}  // namespace orvane
