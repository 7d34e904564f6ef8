// Errors of blobs as Python exceptions.
#pragma once

#include <cstddef>

#include "serialization/ser_error.hpp"

namespace py {

/// Raises the error's class with its text; returns nullptr.
std::nullptr_t raise(const orvane::ser::SerError& e);

}  // namespace py
