// The layouts of the payload messages as a StreamFilter follows them: which
// field numbers each message knows, which records hold messages of their
// own, and where an environment's slot ids and names are.
#pragma once

#include "serialization/stream_filter.hpp"

namespace orvane::ser {

[[nodiscard]] const StreamLayout& expression_layout() noexcept;
[[nodiscard]] const StreamLayout& constraints_layout() noexcept;
[[nodiscard]] const StreamLayout& environment_layout() noexcept;
[[nodiscard]] const StreamLayout& model_layout() noexcept;
[[nodiscard]] const StreamLayout& timing_layout() noexcept;
[[nodiscard]] const StreamLayout& solution_v0_layout() noexcept;
[[nodiscard]] const StreamLayout& solution_v1_layout() noexcept;

}  // namespace orvane::ser
