// The C++ tests run on doctest: CHECK_EQ prints both values on failure and
// `core_tests -tc="name"` runs one case alone.
#pragma once

#include <doctest/doctest.h>

#include <string>

#include "core/panic.hpp"

/// The expression raises the core's internal fatal error.
#define CHECK_PANICS(expr) CHECK_THROWS_AS((void)(expr), ::orvane::Panic)
/// Fails the current check with a text built from several pieces.
#define FAIL_TEXT(...) FAIL_CHECK(std::string(__VA_ARGS__))
