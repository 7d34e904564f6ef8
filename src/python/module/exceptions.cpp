/*
 * Creates the extension's own exception classes on demand and raises errors through them. A
 * constant table gives each class its name, base and docstring; exception_class turns a row into a
 * class object, keeps it in a process-wide array and returns the same object from then on. Values
 * of Exc beyond the table stand for Python's built-in classes, or for an exception that was kept
 * earlier and is raised again. The raise functions look classes up by way of exception_class, so
 * they need no earlier setup call. Table and enum must keep the same order, which is checked at
 * compile time.
 */
#include "python/module/exceptions.hpp"

#include <array>
#include <string>

#include "core/panic.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/raise.hpp"

namespace py {
namespace {

// The table is constexpr, while PyExc_Exception and its siblings are variables filled at run time,
// so a row names its base with this enum and base_class resolves it when the class is made. The
// last two values are classes from the table itself.
enum class Base : std::uint8_t { Exception, RuntimeError, TypeError, IndexError, Translation, SolutionTranslation };

/// Rows of the module's own classes; the built-in ones follow them in Exc.

struct ExcRow {
    // Read only by the compile-time order check; lookups use the row's position instead.
    Exc exc;
    // Short name without the module path, which exception_class puts in front. It must be a
    // literal or otherwise outlive the process's use of it, since exception_name hands out this
    // pointer.
    const char* name;
    Base base;
    const char* doc;  ///< nullptr: no docstring
};

// Position is the key: row i describes the Exc with value i. A derived class may stand before its
// base, as ModelNotQuadraticError (row 2) does before TranslationError (row 19), because the base
// is created on request.
constexpr ExcRow exc_rows[] = {
    {Exc::DecodeError, "DecodeError", Base::Exception,
     "Raised when decoding or deserialization of binary data fails.\n\n"
     "The bytes handed to a `decode` method are damaged, truncated or were not\n"
     "produced by the matching `encode` method."},
    {Exc::DifferentEnvsError, "DifferentEnvsError", Base::Exception,
     "Raised when two incompatible environments are passed to a model or operation.\n\n"
     "Substitution needs the expression, the target variable and the replacement\n"
     "to belong to one environment."},
    {Exc::ModelNotQuadraticError, "ModelNotQuadraticError", Base::Translation,
     "Raised when a model is expected to be quadratic but contains higher-order terms.\n\n"
     "Reduce the degree of the model before translating it to a quadratic format."},
    {Exc::ModelNotUnconstrainedError, "ModelNotUnconstrainedError", Base::Translation,
     "Raised when an operation requires an unconstrained model, but constraints are present.\n\n"
     "Move the constraints into the objective (for example as penalties) first."},
    {Exc::ModelSenseNotMinimizeError, "ModelSenseNotMinimizeError", Base::Translation,
     "Raised when an operation requires a model with minimization sense, but has maximization sense.\n\n"
     "Change the sense of the model to minimize before translating it."},
    {Exc::ModelVtypeError, "ModelVtypeError", Base::Translation,
     "Raised when an operation has certain constraints on a model's variable types that are violated.\n\n"
     "Convert the variables to the types the target format supports first."},
    {Exc::VariableNamesError, "VariableNamesError", Base::Translation,
     "Raised when the QuboTranslator tries to create a model from a QUBO matrix, but the provided variable names are invalid.\n\n"
     "Variable names must start with an ASCII letter and contain only ASCII letters,\n"
     "digits, '_' or ','."},
    {Exc::MultipleActiveEnvironmentsError, "MultipleActiveEnvironmentsError", Base::Exception,
     "Raised when multiple environments are active simultaneously.\n\n"
     "Environments cannot be nested: leave the active `with` block first."},
    {Exc::NoActiveEnvironmentFoundError, "NoActiveEnvironmentFoundError", Base::Exception,
     "Raised when a variable or expression is created without an active environment context.\n\n"
     "Create it inside a `with Environment():` block or pass `env` explicitly."},
    {Exc::VariableExistsError, "VariableExistsError", Base::Exception,
     "Raised when trying to create a variable with a name that already exists.\n\n"
     "Variable names are unique within one environment."},
    {Exc::VariableNotExistingError, "VariableNotExistingError", Base::Exception,
     "Raised when trying to get a variable with a name that does not exist."},
    {Exc::VariableOutOfRangeError, "VariableOutOfRangeError", Base::Exception,
     "Raised when a variable referenced in an expression is out of bounds for the environment.\n\n"
     "The expression does not reach the variable's index."},
    {Exc::VariableCreationError, "VariableCreationError", Base::Exception,
     "Raised when an error occurs during the creation of a variable.\n\n"
     "Binary and spin variables have fixed bounds, which cannot be set."},
    {Exc::VariablesFromDifferentEnvsError, "VariablesFromDifferentEnvsError", Base::Exception,
     "Raised when multiple variables from different environments are used together.\n\n"
     "Every operand of an operation must belong to the same environment."},
    {Exc::SolutionTranslationError, "SolutionTranslationError", Base::Exception, nullptr},
    {Exc::SampleIncorrectLengthError, "SampleIncorrectLengthError", Base::SolutionTranslation,
     "Raised when a sample length is different from the number of model variables.\n\n"
     "Every sample must assign a value to each variable of the environment."},
    {Exc::SampleUnexpectedVariableError, "SampleUnexpectedVariableError", Base::SolutionTranslation,
     "Raised when a sample contains a variable with a name that is not present in the environment.\n\n"
     "Check the variable names of the solver result against the model."},
    {Exc::SampleIncompatibleVtypeError, "SampleIncompatibleVtypeError", Base::SolutionTranslation,
     "Raised when a sample's assignments have variable types incompatible with the model's variable types.\n\n"
     "For example, a spin variable can only take the values -1 and +1."},
    {Exc::IllegalConstraintNameError, "IllegalConstraintNameError", Base::Exception,
     "Raised when a constraint is tried to be created with an illegal name."},
    {Exc::TranslationError, "TranslationError", Base::Exception,
     "Raised when an error occurred during translation."},
    {Exc::ComputationError, "ComputationError", Base::Exception,
     "Raised when an error occurred in an internal computation."},
    {Exc::EvaluationError, "EvaluationError", Base::Exception,
     "Raised when an error occured during evaluation of a model."},
    {Exc::DuplicateConstraintNameError, "DuplicateConstraintNameError", Base::Exception,
     "Raised when a duplicate constraint name is used."},
    {Exc::CompilationError, "CompilationError", Base::RuntimeError,
     "Raised when an error occured during compilation of a model in the PassManager."},
    {Exc::StartCannotBeInferredError, "StartCannotBeInferredError", Base::TypeError,
     "To be raised when the start value in the quicksum cannot be inferred."},
    {Exc::NoConstraintForKeyError, "NoConstraintForKeyError", Base::IndexError,
     "Raised getting a constraint from the constraints that does not exist."},
    {Exc::SampleColCreationError, "SampleColCreationError", Base::RuntimeError,
     "Raised when an error occured during creation of a sample column."},
    {Exc::InternalPanicError, "InternalPanicError", Base::RuntimeError,
     "Raised when an internal and unrecoverable error occurred."},
    {Exc::CompressionError, "CompressionError", Base::Exception,
     "Raised when an error occurred during the compression step of encoding."},
};

// CompressionError has to stay the last of the module's own classes in Exc. Its value is 28, which
// makes 29 own classes, and TypeError with value 29 is the first built-in one.
constexpr std::size_t kOwnClassCount = static_cast<std::size_t>(Exc::CompressionError) + 1;

// The loop catches rows that are swapped or misplaced, which would otherwise raise the wrong
// class. Rows missing at the end would pass the loop, so the length is compared as well.
consteval bool rows_follow_enum() {
    for (std::size_t i = 0; i < std::size(exc_rows); ++i)
        if (static_cast<std::size_t>(exc_rows[i].exc) != i) return false;
    return std::size(exc_rows) == kOwnClassCount;
}
static_assert(rows_follow_enum(), "one row per exception class, in enum order");

// One slot per own class, null until the class is first needed. A filled slot owns its reference
// for the rest of the process, and callers get it borrowed.
std::array<PyObject*, kOwnClassCount> classes{};

// Covers only the enum values that name a built-in class. Own classes, Interrupted and count_ end
// in the panic, so raise_row has to deal with Interrupted before any class lookup.
PyObject* builtin_class(Exc exc) {
    switch (exc) {
        case Exc::TypeError: return PyExc_TypeError;
        case Exc::ValueError: return PyExc_ValueError;
        case Exc::RuntimeError: return PyExc_RuntimeError;
        case Exc::IndexError: return PyExc_IndexError;
        case Exc::OSError: return PyExc_OSError;
        case Exc::OverflowError: return PyExc_OverflowError;
        case Exc::RecursionError: return PyExc_RecursionError;
        case Exc::NotImplementedError: return PyExc_NotImplementedError;
        case Exc::ImportError: return PyExc_ImportError;
        case Exc::MemoryError: return PyExc_MemoryError;
        default: break;
    }
    orvane::panic("not a built-in exception class");
}

PyObject* base_class(Base base) {
    switch (base) {
        case Base::Exception: return PyExc_Exception;
        case Base::RuntimeError: return PyExc_RuntimeError;
        case Base::TypeError: return PyExc_TypeError;
        case Base::IndexError: return PyExc_IndexError;
        // Calls back into exception_class, which creates the base first if needed. The recursion
        // ends after one step, because TranslationError and SolutionTranslationError both derive
        // from Exception; a row that led back to itself would never finish.
        case Base::Translation: return exception_class(Exc::TranslationError);
        case Base::SolutionTranslation: return exception_class(Exc::SolutionTranslationError);
    }
    // Every enumerator has returned by now, so only a value outside Base gets here.
    return PyExc_Exception;
}

}  // namespace

PyObject* exception_class(Exc exc) {
    if (static_cast<std::size_t>(exc) >= kOwnClassCount) return builtin_class(exc);
    // A reference to the slot, not a copy of its value, so that the second test below sees what
    // was stored in the meantime.
    auto& cell = classes[static_cast<std::size_t>(exc)];
    if (cell != nullptr) return cell;
    const ExcRow& row = exc_rows[static_cast<std::size_t>(exc)];
    PyObject* base = base_class(row.base);
    // PyErr_NewExceptionWithDoc requires a dotted name and splits it at the last dot:
    // "orvane._core.errors.DecodeError" gives __module__ "orvane._core.errors" and __name__
    // "DecodeError".
    const std::string qualified = std::string("orvane._core.errors.") + row.name;
    PyObject* created = PyErr_NewExceptionWithDoc(qualified.c_str(), row.doc, base, nullptr);
    // Ends in a panic rather than a null return, which is why callers use the result without a
    // check. The pending Python error is dropped first.
    if (created == nullptr) {
        PyErr_Clear();
        orvane::panic("Failed to initialize new exception type.");
    }
    // Creating a class can run other Python code, which may have filled the slot by now. The
    // stored class wins and the new one is released, since two classes of the same name would not
    // match each other in an except clause.
    if (cell != nullptr) {
        Py_DECREF(created);
        return cell;
    }
    cell = created;
    return cell;
}

// Reads an own class's name from the table without creating the class. For a built-in one,
// _PyType_Name gives the part after the last dot. Interrupted has no name and panics in
// builtin_class.
const char* exception_name(Exc exc) {
    if (static_cast<std::size_t>(exc) >= kOwnClassCount) return _PyType_Name(reinterpret_cast<PyTypeObject*>(builtin_class(exc)));
    return exc_rows[static_cast<std::size_t>(exc)].name;
}

std::nullptr_t raise(Exc exc, std::string_view message) { return bind::raise(exception_class(exc), message); }

// The two special values are handled first because neither is raised with the message built below:
// a panic takes the text alone, and Interrupted uses neither text nor prefix.
std::nullptr_t raise_row(Exc exc, std::string_view text, std::string_view prefix) {
    if (exc == Exc::InternalPanicError) return bind::raise_internal_panic(text), nullptr;
    if (exc == Exc::Interrupted) return bind::raise_kept_exception(), nullptr;
    if (prefix.empty()) return raise(exc, text);
    // No separator is inserted, so the prefix must bring its own: "x: " and "bad value" give "x:
    // bad value", while "x" would give "xbad value".
    std::string message(prefix);
    message += text;
    return raise(exc, message);
}

}  // namespace py
