/*
 * Defines the package's exception classes from one constant table and raises them with their
 * message texts. A raise_ function picks an Exc value and builds the text; raise then asks
 * exception_class for the class object and sets the Python error. exception_class creates the
 * class on first use, creating its base first where the base is in the table too, and stores it in
 * a process-wide array. Table, array and enum share one index, which a compile-time check enforces
 * for the table.
 */
#include "python/bind/errors.hpp"

#include <array>
#include <string>

#include "core/constraint/constraints.hpp"
#include "core/environment/environment.hpp"
#include "core/panic.hpp"
#include "python/bind/ref.hpp"
#include "serialization/compression.hpp"

namespace bind {
namespace {

// A tag stands in for the base class because the table is constexpr, while Python class objects
// exist only at run time. The last two tags name classes that this same table defines; base_class
// resolves them all.
enum class Base : std::uint8_t { Exception, RuntimeError, TypeError, IndexError, Translation, SolutionTranslation };

// What is needed to create one class later. The strings are literals, so the pointers handed out
// from a row stay valid for good.
struct ExcRow {
    Exc exc;
    const char* name;
    Base base;
    const char* doc;  ///< nullptr: no docstring
};

// Indexed directly by the Exc value, so a new class needs its enumerator and its row at the same
// position. A derived class may precede its base: ModelNotQuadraticError is row 2 and its base
// TranslationError row 19, since the base is created on demand.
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

// Evaluated by the compiler alone, so a misplaced row stops the build instead of raising the wrong
// class at run time.
consteval bool rows_follow_enum() {
    for (std::size_t i = 0; i < std::size(exc_rows); ++i)
        if (static_cast<std::size_t>(exc_rows[i].exc) != i) return false;
    // The loop checks just the rows that are there. Without this comparison a table lacking its
    // last row would pass, and a lookup of that class would read past the end.
    return std::size(exc_rows) == static_cast<std::size_t>(Exc::count_);
}
static_assert(rows_follow_enum(), "one row per exception class, in enum order");

// Null until the class is first asked for. Each filled cell owns a reference that is not given up,
// which lets exception_class return borrowed pointers.
std::array<PyObject*, static_cast<std::size_t>(Exc::count_)> classes{};

// Returns a borrowed reference. The two table-defined bases go back through exception_class; that
// recursion is one level deep, because both of their rows have Base::Exception.
PyObject* base_class(Base base) {
    switch (base) {
        case Base::Exception: return PyExc_Exception;
        case Base::RuntimeError: return PyExc_RuntimeError;
        case Base::TypeError: return PyExc_TypeError;
        case Base::IndexError: return PyExc_IndexError;
        case Base::Translation: return exception_class(Exc::TranslationError);
        case Base::SolutionTranslation: return exception_class(Exc::SolutionTranslationError);
    }
    // Every enumerator has returned by now; this gives a value outside the enum a defined result.
    return PyExc_Exception;
}

}  // namespace

PyObject* exception_class(Exc exc) {
    // A reference into the array, not a copy, so the second test below sees what was stored while
    // the class was being created.
    auto& cell = classes[static_cast<std::size_t>(exc)];
    if (cell != nullptr) return cell;
    const ExcRow& row = exc_rows[static_cast<std::size_t>(exc)];
    PyObject* base = base_class(row.base);
    // Python splits this name at the last dot: "orvane._core.errors.DecodeError" gives the module
    // "orvane._core.errors" and the class name "DecodeError". A name without a dot would be
    // refused.
    const std::string qualified = std::string("orvane._core.errors.") + row.name;
    // The new class takes its own reference to `base`. A null doc is accepted and leaves the class
    // without a docstring, as for SolutionTranslationError.
    PyObject* created = PyErr_NewExceptionWithDoc(qualified.c_str(), row.doc, base, nullptr);
    if (created == nullptr) {
        // The failure continues as a panic, so the Python error must not stay set beside it.
        PyErr_Clear();
        orvane::panic("Failed to initialize new exception type.");
    }
    // Creating a class allocates Python objects and can let other code run, which may have filled
    // the cell already. The first class stored wins and the new one is released; two classes of
    // one name would break `except` matching and identity tests.
    if (cell != nullptr) {
        Py_DECREF(created);
        return cell;
    }
    cell = created;
    return cell;
}

// Reads the table alone, so it neither creates the class nor touches a Python object.
const char* exception_name(Exc exc) { return exc_rows[static_cast<std::size_t>(exc)].name; }

// Takes the length from the view, so `message` needs no terminating null. If the string cannot be
// made, for lack of memory or because the bytes are not UTF-8, the error of that attempt stays
// set; the caller's nullptr therefore still comes with an error. PyErr_SetObject takes its own
// references, so `text` may be released on return.
std::nullptr_t raise(PyObject* cls, std::string_view message) {
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (!text) return nullptr;
    PyErr_SetObject(cls, text.get());
    return nullptr;
}

std::nullptr_t raise(Exc exc, std::string_view message) { return raise(exception_class(exc), message); }

std::nullptr_t raise_variable_creation(const orvane::VariableCreationErr& err) {
    using Kind = orvane::VariableCreationErr::Kind;
    // A taken name and forbidden bounds have classes of their own; whatever other kind there is
    // falls to VariableNamesError. The wording comes from the error itself in all cases.
    const Exc exc = err.kind == Kind::AlreadyExists      ? Exc::VariableExistsError
                    : err.kind == Kind::BoundsNotAllowed ? Exc::VariableCreationError
                                                         : Exc::VariableNamesError;
    return raise(exc, err.message());
}

std::nullptr_t raise_variable_not_existing() {
    return raise(Exc::VariableNotExistingError, "variable does not exists in environment");
}

// An index of 7 gives "variable is out of range (is 7)".
std::nullptr_t raise_variable_out_of_range(std::uint64_t index) {
    return raise(Exc::VariableOutOfRangeError, "variable is out of range (is " + std::to_string(index) + ")");
}

std::nullptr_t raise_variables_from_different_envs() {
    return raise(Exc::VariablesFromDifferentEnvsError,
                 "operation on two variables from different environments is not supported");
}

// Carries the same text as raise_variables_from_different_envs, so Python code can tell the two
// apart by class only.
std::nullptr_t raise_different_envs() {
    return raise(Exc::DifferentEnvsError, "operation on two variables from different environments is not supported");
}

// A built-in TypeError, raised through the overload that takes a class object and bypassing the
// table.
std::nullptr_t raise_unsupported_operand() { return raise(PyExc_TypeError, "unsupported type for operation"); }

std::nullptr_t raise_no_active_environment() {
    return raise(Exc::NoActiveEnvironmentFoundError, "no active environment found.");
}

std::nullptr_t raise_multiple_active_environments() {
    return raise(Exc::MultipleActiveEnvironmentsError, "multiple active environments are not allowed");
}

// The prefix is added here, so `rule_message` should hold the rule's text alone. The joined string
// may be local because raise copies it into a Python string.
std::nullptr_t raise_illegal_constraint_name(std::string_view rule_message) {
    std::string text = "Illegal constraint name: ";
    text += rule_message;
    return raise(Exc::IllegalConstraintNameError, text);
}

// The key is appended without quotes: "c1" gives "duplicate constraint name used: c1".
std::nullptr_t raise_duplicate_constraint_name(std::string_view key) {
    std::string text = "duplicate constraint name used: ";
    text += key;
    return raise(Exc::DuplicateConstraintNameError, text);
}

// The row's base is IndexError, so Python code that catches IndexError around a lookup catches
// this as well.
std::nullptr_t raise_constraint_lookup(const orvane::ConstraintLookupError& err) {
    return raise(Exc::NoConstraintForKeyError, err.message());
}

// Unlike the decode text, the compressor's text is put in single quotes: "x" becomes "compression
// failed: 'x'".
std::nullptr_t raise_compression(const orvane::ser::CompressionError& err) {
    std::string text = "compression failed: '";
    text += err.text;
    text += '\'';
    return raise(Exc::CompressionError, text);
}

// Takes plain text rather than an error struct, so different decoders can share the one prefix.
std::nullptr_t raise_decode(std::string_view text) {
    std::string message = "decoding failed: ";
    message += text;
    return raise(Exc::DecodeError, message);
}

// OSError gets the text as its single argument, which leaves its `errno` attribute None.
std::nullptr_t raise_io(const orvane::ser::IoError& err) { return raise(PyExc_OSError, err.text); }

}  // namespace bind
