// Errors of the transformation framework as Python exceptions.
#pragma once

#include <cstddef>

#include "transformations/transform_error.hpp"

namespace py {

/// Raises the error's class with its text; returns nullptr.
std::nullptr_t raise(const orvane::TransformError& e);

}  // namespace py
