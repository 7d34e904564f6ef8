// The dependency check of a pass list, run before any pass of a
// PassManager.run: every pass finds its requirements made available by the
// passes before it.
#pragma once

#include <expected>
#include <string>

#include "transformations/pass_node.hpp"

namespace orvane {

/// Walks the list with a set S of available names, empty at first. For each
/// node: each requirement must be in S (else "Dependency issue: Pass '{name}'
/// requires '{requirement}', which is not satisfied." for the first node and
/// requirement that fail); then its name joins S, a transformation's
/// invalidations leave S and a pipeline's satisfies join S. The check does
/// not look inside pipelines or if/else branches. O(names) expected.
[[nodiscard]] std::expected<void, std::string> validate_dependencies(const PassList& passes);

}  // namespace orvane
