// Exception classes of orvane._core.errors and the raising of core errors.
//
// Each class is created once per process, on first use, and kept for good.
// Every expected failure of the core reaches Python through one function
// below, which sets the Python error and returns nullptr, so a member can
// `return bind::raise_...(...)`.
#pragma once

#include <cstdint>
#include <string_view>

#include "python/bind/python.hpp"

namespace orvane {
struct VariableCreationErr;
struct ConstraintLookupError;
namespace ser {
struct CompressionError;
struct IoError;
}  // namespace ser
}  // namespace orvane

namespace bind {

/// The exception classes, in the order the errors submodule adds them.
enum class Exc : std::uint8_t {
    DecodeError,
    DifferentEnvsError,
    ModelNotQuadraticError,
    ModelNotUnconstrainedError,
    ModelSenseNotMinimizeError,
    ModelVtypeError,
    VariableNamesError,
    MultipleActiveEnvironmentsError,
    NoActiveEnvironmentFoundError,
    VariableExistsError,
    VariableNotExistingError,
    VariableOutOfRangeError,
    VariableCreationError,
    VariablesFromDifferentEnvsError,
    SolutionTranslationError,
    SampleIncorrectLengthError,
    SampleUnexpectedVariableError,
    SampleIncompatibleVtypeError,
    IllegalConstraintNameError,
    TranslationError,
    ComputationError,
    EvaluationError,
    DuplicateConstraintNameError,
    CompilationError,
    StartCannotBeInferredError,
    NoConstraintForKeyError,
    SampleColCreationError,
    InternalPanicError,
    CompressionError,  ///< not held by the errors submodule
    count_,
};

inline constexpr int kErrorsModuleClassCount = static_cast<int>(Exc::CompressionError);

/// The class object (borrowed); created on first use.
PyObject* exception_class(Exc exc);
/// The short class name ("DecodeError").
const char* exception_name(Exc exc);

/// Raises `exc` with `message` as its only argument; returns nullptr.
std::nullptr_t raise(Exc exc, std::string_view message);
/// Raises a built-in exception class with `message`; returns nullptr.
std::nullptr_t raise(PyObject* builtin, std::string_view message);

std::nullptr_t raise_variable_creation(const orvane::VariableCreationErr& err);
std::nullptr_t raise_variable_not_existing();
std::nullptr_t raise_variable_out_of_range(std::uint64_t index);
std::nullptr_t raise_variables_from_different_envs();
std::nullptr_t raise_different_envs();
std::nullptr_t raise_unsupported_operand();
std::nullptr_t raise_no_active_environment();
std::nullptr_t raise_multiple_active_environments();

/// IllegalConstraintNameError "Illegal constraint name: <the name rule's message>".
std::nullptr_t raise_illegal_constraint_name(std::string_view rule_message);
/// DuplicateConstraintNameError "duplicate constraint name used: <key>".
std::nullptr_t raise_duplicate_constraint_name(std::string_view key);
/// NoConstraintForKeyError (an IndexError) with the lookup error's message.
std::nullptr_t raise_constraint_lookup(const orvane::ConstraintLookupError& err);

// The blob members of every class (encode, serialize, decode, deserialize).

/// CompressionError "compression failed: '<compressor's text>'".
std::nullptr_t raise_compression(const orvane::ser::CompressionError& err);
/// DecodeError "decoding failed: <decoder's text>".
std::nullptr_t raise_decode(std::string_view text);
/// OSError with the decompressor's text (every kind it reports maps to OSError itself).
std::nullptr_t raise_io(const orvane::ser::IoError& err);

}  // namespace bind
