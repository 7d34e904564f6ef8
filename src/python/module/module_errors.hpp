// Expected failures of the module frame itself, and their table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/error.hpp"

namespace py {

enum class ModuleErrc : std::uint8_t {
    other_interpreter,  ///< an import by a second interpreter of the process (ImportError)
    all_not_a_list,     ///< a module whose __all__ was replaced by something other than a list (TypeError)
    count_,
};

using ModuleError = orvane::Error<ModuleErrc>;

namespace module_error {

/// "orvane._core does not support sub-interpreters: it was already imported by
/// another interpreter of this process"
ModuleError other_interpreter();
/// "__all__ is not a list"
ModuleError all_not_a_list();

}  // namespace module_error

/// Raises the error's class with its text; returns nullptr.
std::nullptr_t raise(const ModuleError& e);

}  // namespace py
