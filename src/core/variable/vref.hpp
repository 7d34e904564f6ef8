// Questions about a variable through its reference, and its text forms.
#pragma once

#include <optional>
#include <string>

#include "core/environment/environment.hpp"

namespace orvane {

/// True when the id is past the slots or the slot holds a ghost. Inline:
/// every operator on a variable asks it.
inline bool is_invalid(const VarRef& ref) {
    return ref.env.with_read([&](const Environment& e) { return !e.is_live(ref.id); });
}
std::optional<std::string> ref_name(const VarRef& ref);
std::optional<Bounds> ref_bounds(const VarRef& ref);
std::optional<Vtype> ref_vtype(const VarRef& ref);

/// Equality of two references: same environment and equal records.
bool refs_equal(const VarRef& a, const VarRef& b);

/// "x: Binary", "n: Integer { lower: 0 }", "w: Real".
std::string record_display(const VariableRecord& r);
/// `Variable { name: "x", vtype: Binary, bounds: Bounds { lower: 0, upper: 1 }, env_id: 0 }` of a
/// record that carries environment id `env_id`.
std::string record_debug(const VariableRecord& r, std::uint64_t env_id);

}  // namespace orvane
