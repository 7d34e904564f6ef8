// Errors of expressions and their algebra as Python exceptions.
#pragma once

#include <cstddef>

#include "core/expression/expression_error.hpp"

namespace py {

/// Raises the error's class with its text; returns nullptr.
std::nullptr_t raise(const orvane::ExprError& e);

}  // namespace py
