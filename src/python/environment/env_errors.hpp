// Errors of environments and variables as Python exceptions.
#pragma once

#include <cstddef>

#include "core/environment/env_error.hpp"

namespace py {

/// Raises the error's class with its text; returns nullptr.
std::nullptr_t raise(const orvane::EnvError& e);

}  // namespace py
