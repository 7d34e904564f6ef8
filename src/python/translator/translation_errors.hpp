// Errors of the translators as Python exceptions.
#pragma once

#include <cstddef>

#include "translator/solution/result_translation_error.hpp"
#include "translator/translation_error.hpp"

namespace py {

/// Raises the error's class with "error encountered during translation: "
/// and its text; returns nullptr.
std::nullptr_t raise(const orvane::TranslationErr& e);

/// Raises the class of the error's kind with its text; returns nullptr.
std::nullptr_t raise(const orvane::ModelTranslationError& e);

/// Raises the class of the error's kind with its text; returns nullptr.
std::nullptr_t raise(const orvane::ResultTranslationError& e);

}  // namespace py
