/*
 * Simulates what each pass adds to or removes from the available names, without running any pass.
 * The walk follows list order, so only earlier entries can meet a requirement, and it stops at the
 * first one unmet.
 */
#include "transformations/dependencies.hpp"

#include <unordered_set>

#include "core/util/text_hash.hpp"

namespace orvane {
namespace {

std::string dependency_issue(std::string_view pass, std::string_view requirement) {
    std::string text = "Dependency issue: Pass '";
    text += pass;
    text += "' requires '";
    text += requirement;
    text += "', which is not satisfied.";
    return text;
}

}  // namespace

std::expected<void, std::string> validate_dependencies(const PassList& passes) {
    std::unordered_set<std::string, TextHash, std::equal_to<>> available;
    for (const PassNode& node : passes) {
        // Checked before the node's own name is inserted, so a pass cannot satisfy its own
        // requirement.
        for (const std::string& requirement : node.requirements())
            if (!available.contains(requirement)) return std::unexpected(dependency_issue(node.name(), requirement));
        available.insert(node.name());
        switch (node.kind()) {
            case PassNode::Kind::Transformation:
                // Runs after the insert, so a transformation listing its own name ends up
                // unavailable. With A, then B invalidating A, a later C requiring A fails.
                for (const std::string& stale : std::get<PassBox<TransformationPass>>(node.pass())->invalidates())
                    available.erase(stale);
                break;
            case PassNode::Kind::Pipeline:
                for (std::string& provided : std::get<PassBox<PipelinePass>>(node.pass())->satisfies())
                    available.insert(std::move(provided));
                break;
            default:
                break;
        }
    }
    return {};
}

}  // namespace orvane
