// The rule every constraint name must pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

/// Nothing when `name` is acceptable, else the reason it is refused:
/// empty, a first character that is not alphabetic, or a name starting with
/// "inf" or "nan" in any letter case.
std::optional<std::string> check_constraint_name(std::string_view name);

}  // namespace orvane
