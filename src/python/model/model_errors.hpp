// Errors of constraints and models as Python exceptions.
#pragma once

#include <cstddef>

#include "core/model/model_error.hpp"
#include "python/bind/python.hpp"

namespace py {

/// Raises the error's class with its text; returns nullptr.
std::nullptr_t raise(const orvane::ModelError& e);

}  // namespace py
