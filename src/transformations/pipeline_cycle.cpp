/*
 * Searches the pipelines below a pass node for one given identity, depth first on an explicit
 * stack, so deep nesting costs heap memory instead of call stack. The addition check turns a hit
 * into an error value, leaving both node and target as they were.
 */
#include "transformations/pipeline_cycle.hpp"

#include <unordered_set>
#include <vector>

namespace orvane {

bool holds_pipeline(const PassNode& node, const void* target) {
    std::unordered_set<const void*> seen;
    std::vector<const PipelinePass*> todo;
    // The pipelines a node holds: itself, or both branches of an if/else pass.
    const auto push_pipelines = [&todo](const PassNode& n) {
        if (n.kind() == PassNode::Kind::Pipeline) {
            todo.push_back(&*std::get<PassBox<PipelinePass>>(n.pass()));
        } else if (n.kind() == PassNode::Kind::IfElse) {
            const IfElsePass& if_else = *std::get<PassBox<IfElsePass>>(n.pass());
            todo.push_back(&if_else.then_branch());
            todo.push_back(&if_else.otherwise_branch());
        }
    };
    push_pipelines(node);
    while (!todo.empty()) {
        const PipelinePass* pipeline = todo.back();
        todo.pop_back();
        // Pipelines are compared by identity(), not by the address of the record. The target test
        // precedes the `seen` test; `seen` keeps a pipeline reachable along several paths from
        // being expanded again.
        const void* identity = pipeline->identity();
        if (identity == target) return true;
        if (!seen.insert(identity).second) continue;
        if (const PassList* inner = pipeline->held_passes())
            for (const PassNode& n : *inner) push_pipelines(n);
    }
    return false;
}

std::expected<void, TransformError> check_pipeline_addition(const PassNode& node, const void* target,
                                                            std::string_view name) {
    if (holds_pipeline(node, target)) return std::unexpected(transform_error::pipeline_contains_itself(name));
    return {};
}

}  // namespace orvane
