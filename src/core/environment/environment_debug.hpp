// Debug text of an environment and its records.
#pragma once

#include <string>

#include "core/environment/environment.hpp"
#include "core/text/debug_writer.hpp"

namespace orvane {

/// The record, which carries environment id `env_id`, as
/// `Variable { name: "x", vtype: Binary, bounds: Bounds {...}, env_id: 0 }`.
void write_record_debug(text::DebugWriter& w, const VariableRecord& r, std::uint64_t env_id);
/// `Environment { id, variables, variables_lookup, varcount, ghost_vars }`.
std::string environment_debug(const Environment& env, bool pretty);

}  // namespace orvane
