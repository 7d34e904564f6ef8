// Exception classes of orvane._core.errors, and the tables that turn the
// core's error kinds into them.
//
// Each class is created once per process, when the module is imported (or
// earlier, on first use), and kept for good: raising one never creates it.
// Every subsystem raises its error values through one table of
// ErrorRow{kind, class}, one row per kind in enum order:
//
//     constexpr ErrorRow<EnvErrc> env_rows[] = {{EnvErrc::variable_exists, Exc::VariableExistsError}, ...};
//     static_assert(rows_follow_kinds(env_rows));
//     std::nullptr_t raise(const EnvError& e) { return raise_by(env_rows, e); }
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <type_traits>

#include "python/bind/python.hpp"
#include "python/bind/ref.hpp"

namespace py {

/// The exception classes, in the order the errors submodule adds them, then
/// the built-in classes that error kinds map to.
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
    // Built-in classes.
    TypeError,
    ValueError,
    RuntimeError,
    IndexError,
    OSError,
    OverflowError,
    RecursionError,
    NotImplementedError,
    ImportError,
    MemoryError,
    /// No class: the exception a signal handler raised while native work
    /// ran, kept for the call's entry (bind/interrupt.hpp), raised again.
    Interrupted,
    count_,
};

inline constexpr int kErrorsModuleClassCount = static_cast<int>(Exc::CompressionError);

/// The class object (borrowed); created on first use.
PyObject* exception_class(Exc exc);
/// The short class name ("DecodeError").
const char* exception_name(Exc exc);

/// Raises `exc` with `message` as its only argument; returns nullptr.
std::nullptr_t raise(Exc exc, std::string_view message);

/// One row of a subsystem's table: the class its error kind raises.
template <class Kind>
struct ErrorRow {
    Kind kind;
    Exc exc;
};

/// True when the table has one row per kind, in enum order.
template <class Kind, std::size_t N>
consteval bool rows_follow_kinds(const ErrorRow<Kind> (&rows)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(rows[i].kind) != i) return false;
    return N == static_cast<std::size_t>(Kind::count_);
}

/// Raises `prefix` + `text` with `exc`; returns nullptr. A kind that maps to
/// InternalPanicError is a fatal error found as a value: it reads as one the
/// call guard caught ("internal panic: " + text, no prefix). A kind that maps
/// to Interrupted raises the kept exception, neither text nor prefix.
std::nullptr_t raise_row(Exc exc, std::string_view text, std::string_view prefix = {});

/// Raises the error's text, after `prefix`, with the class its kind maps to;
/// returns nullptr.
template <class Kind, std::size_t N, class Error>
std::nullptr_t raise_by(const ErrorRow<Kind> (&rows)[N], const Error& e, std::string_view prefix = {}) {
    return raise_row(rows[static_cast<std::size_t>(e.kind)].exc, e.text, prefix);
}

/// The answer of a comparison as a bool, or its error raised by
/// `raise_error`: the subsystem's raise, passed because each subsystem
/// declares its own after this header.
template <class Error>
PyObject* answer_or_raise(const std::expected<bool, Error>& answer,
                          std::nullptr_t (*raise_error)(const std::type_identity_t<Error>&)) {
    if (!answer) return raise_error(answer.error());
    return bind::boolean(*answer);
}

}  // namespace py
