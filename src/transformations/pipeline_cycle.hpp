// A pipeline never holds itself: adding a pass that holds the pipeline it is
// added to, at any depth, is refused before anything changes.
#pragma once

#include <expected>
#include <string_view>

#include "transformations/pass_node.hpp"
#include "transformations/transform_error.hpp"

namespace orvane {

/// Whether `node` is the pipeline whose identity() is `target` or holds it,
/// at any depth of nested pipelines and if/else branches. Each pipeline is
/// entered once. Runs no outside code. O(nodes below).
[[nodiscard]] bool holds_pipeline(const PassNode& node, const void* target);

/// Refuses `node` as a pass of the pipeline named `name` whose identity() is
/// `target` when `node` holds that pipeline: pipeline_contains_itself. O(nodes below).
[[nodiscard]] std::expected<void, TransformError> check_pipeline_addition(const PassNode& node, const void* target,
                                                                          std::string_view name);

}  // namespace orvane
