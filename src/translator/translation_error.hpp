// Expected failures of the translators.
//
// Every failure of LP text (reading it, converting it into expressions) and
// of writing a model as LP text is a TranslationErr: a kind and the message.
// The binding layer raises them all as `TranslationError` with "error
// encountered during translation: " in front of the text, except
// internal_panic: a fatal condition the writer finds while the caller holds
// the model's lock, reported as a value so that the lock is not poisoned,
// and raised as InternalPanicError.
//
// The model translators (dense QUBO matrices, binary quadratic models)
// refuse with a ModelTranslationError instead: each kind has an exception
// class of its own, raised with the text unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/environment/env_error.hpp"
#include "core/error.hpp"

namespace orvane {

enum class TranslationErrc : std::uint8_t {
    unexpected_character,  ///< a character that starts no token of the LP expression language
    unexpected_token,      ///< a token (or the end) where an operand must start
    invalid_number,        ///< a run of digits and points that is no decimal number
    name_continues,        ///< a name touching ".", "(" or "[", which no variable name can hold
    pow_operands,          ///< a power whose base is not a variable or whose exponent is not a number
    pow_exponent,          ///< a power whose exponent is not a whole number from 0 to 1000
    bracket_divisor,       ///< a bracket group divided by anything but a number equal to 2
    variable_creation,     ///< the environment refused the name of a new variable
    different_environments,  ///< the expression algebra refused operands of two environments
    higher_order_terms,    ///< an LP file cannot hold terms of degree three or more
    unknown_section,       ///< LP text: a content line before the first section header
    unnamed_constraint,    ///< LP text: a constraint line without ":" where no constraint can continue
    missing_objective,     ///< LP text: no Minimize or Maximize section
    multiple_objectives,   ///< LP text: both a Minimize and a Maximize section
    malformed_constraint,  ///< LP text: a constraint without "<=", ">=" or "=", or with a number broken across lines
    malformed_bounds,      ///< LP text: a bounds line of no shape the reader reads, or a bound that is no number
    invalid_right_side,    ///< LP text: a constraint's right-hand side is no number
    illegal_constraint_name,    ///< LP text: the constraint name rule refuses a name
    duplicate_constraint_name,  ///< LP text: two constraints of one name
    file_open,             ///< an LP file that cannot be opened
    file_read,             ///< an LP file that cannot be read, or is not UTF-8 text
    spin_variable,         ///< LP files cannot hold Spin variables
    file_write,            ///< an LP file that cannot be written (the system's text)
    non_finite_number,     ///< LP files cannot hold inf or NaN in an objective or a constraint (written or read)
    line_break_in_name,    ///< LP files cannot hold a model or constraint name with a line break
    unreadable_name,       ///< LP files cannot hold a name that LP readers would take back as something else
    unsupported_section,   ///< LP text: a line in a section the reader does not read (SOS, semi-continuous, ...)
    internal_panic,        ///< an internal fatal error found while a caller's lock is held, as a value
    interrupted,           ///< reading or writing long LP text stopped for a signal (util/interrupt.hpp)
    count_,
};

using TranslationErr = Error<TranslationErrc>;

/// The token kinds the parser names in "Unexpected token: Some(...)".
enum class LpTokenName : std::uint8_t { Star, Caret, RParen };

namespace translation_error {

/// "Unexpected character: " and the character (UTF-8).
TranslationErr unexpected_character(char32_t c);
/// "Unexpected token: None" (the text ended where an operand must start).
TranslationErr unexpected_end();
/// "Unexpected token: Some(Star)", "Some(Caret)" or "Some(RParen)".
TranslationErr unexpected_token(LpTokenName token);
/// "invalid number: " and the run as written.
TranslationErr invalid_number(std::string_view run);
/// "variable names cannot contain '{c}': " and the text from the name to the next space.
TranslationErr name_continues(char c, std::string_view text);
/// "Pow is only supported for Variable ^ Number"
TranslationErr pow_operands();
/// "Pow exponent must be a whole number from 0 to 1000, received: " and the exponent in plain float text.
TranslationErr pow_exponent(double exponent);
/// "bracket group divisor must be 2, received: " and the divisor as written.
TranslationErr bracket_divisor(std::string_view divisor);
/// The environment's own text: "variable creation failed: ...".
TranslationErr variable_creation(std::string_view message);
/// "operation on two variables from different environments is not supported"
TranslationErr different_environments();
/// "cannot create an LP file from a model with higher order terms"
TranslationErr higher_order_terms();
/// "unknown section detected"
TranslationErr unknown_section();
/// "constraint without a name: " and the line.
TranslationErr unnamed_constraint(std::string_view line);
/// "must have an objective in model"
TranslationErr missing_objective();
/// "cannot have multiple objectives in model"
TranslationErr multiple_objectives();
/// "malformed constraint: " and the constraint's name.
TranslationErr malformed_constraint(std::string_view name);
/// "number broken across lines in constraint: " and the constraint's name
/// (kind malformed_constraint): a line that ends in a number's point, such
/// as '2.', and a line that goes on with digits.
TranslationErr number_across_lines(std::string_view name);
/// "malformed bounds line: " and the line.
TranslationErr malformed_bounds(std::string_view line);
/// "right-hand side cannot be converted to a 64-bit float: " and the right-hand text.
TranslationErr invalid_right_side(std::string_view text);
/// The constraint name rule's reason, unchanged ("constraint names cannot be empty strings").
TranslationErr illegal_constraint_name(std::string_view reason);
/// "duplicate constraint name used: " and the name.
TranslationErr duplicate_constraint_name(std::string_view name);
/// "couldn't open {path}: {reason}"
TranslationErr file_open(std::string_view path, std::string_view reason);
/// "couldn't read {path}: {reason}"
TranslationErr file_read(std::string_view path, std::string_view reason);
/// "couldn't read '{path}': not a regular file" (kind file_read).
TranslationErr not_regular_file(std::string_view path);
/// "LP files cannot contain variables of type SPIN"
TranslationErr spin_variable();
/// The reason unchanged (the system's text, "No such file or directory").
TranslationErr file_write(std::string_view reason);
/// "LP files cannot contain non-finite numbers: " and where the number stands
/// ("the coefficient of x * y in constraint 'c0' is NaN").
TranslationErr non_finite_number(std::string_view where);
/// non_finite_number of an expression that LP text makes: "a coefficient of
/// {place} is {value}", or "the constant of {place} is {value}".
TranslationErr non_finite_read(bool constant, std::string_view place, double value);
/// "LP files cannot contain names with line breaks: " and the name's place
/// and the name quoted, "\n" and "\r" written as escapes ("the model name 'a\nb'").
TranslationErr line_break_in_name(std::string_view place, std::string_view name);
/// "LP files cannot contain {place} '{name}': {reason}", the name as given
/// ("LP files cannot contain the variable name 'End': LP readers take it for a keyword").
TranslationErr unreadable_name(std::string_view place, std::string_view name, std::string_view reason);
/// "{contents} are not supported" ("semi-continuous variables are not supported").
TranslationErr unsupported_section(std::string_view contents);
/// The text of the fatal error, which the binding layer raises as
/// InternalPanicError after the locks are released.
TranslationErr internal_panic(std::string text);

}  // namespace translation_error

enum class ModelTranslationErrc : std::uint8_t {
    variable_exists,        ///< a variable name given twice
    bounds_not_allowed,     ///< bounds for a binary or spin variable
    invalid_variable_name,  ///< a name the name rule refuses, or a name list of the wrong length
    not_unconstrained,      ///< the model has constraints
    not_quadratic,          ///< the objective has a higher-order part
    sense_not_minimize,     ///< the model maximises
    wrong_vtypes,           ///< variables of a type other than binary or spin, or of two types
    unknown_vartype,        ///< a BQM vartype other than SPIN or BINARY
    index_out_of_range,     ///< a BQM array names a variable beyond the names given
    matrix_not_square,      ///< a QUBO matrix with rows whose column count differs
    matrix_too_large,       ///< a QUBO matrix of 2^32 rows or more
    not_a_file,             ///< an LP source that is neither LP text nor a path
    interrupted,            ///< a conversion of a big model or matrix stopped for a signal (util/interrupt.hpp)
    count_,
};

using ModelTranslationError = Error<ModelTranslationErrc>;

namespace model_translation_error {

/// The environment's refusal of a new variable, its text unchanged; a kind
/// that variable creation never returns is a fatal error.
ModelTranslationError variable_creation(EnvError e);
/// "variable creation failed: Number of variable names must match the number of variables"
ModelTranslationError names_count_mismatch();
/// "the model is not unconstrained"
ModelTranslationError not_unconstrained();
/// "the model is not linear or quadratic"
ModelTranslationError not_quadratic();
/// "the model does not have the sense 'minimize'"
ModelTranslationError sense_not_minimize();
/// "vtype is not binary or spin"
ModelTranslationError vtype_not_binary_or_spin();
/// "variables have different vtypes"
ModelTranslationError mixed_vtypes();
/// "unknown vartype '{}'" with the caller's text.
ModelTranslationError unknown_vartype(std::string_view given);
/// "index {i} in {array} is out of range for {n} variables"
ModelTranslationError index_out_of_range(std::uint64_t index, std::string_view array, std::size_t n);
/// "the QUBO matrix must be square, received shape ({rows}, {columns})"
ModelTranslationError matrix_not_square(std::size_t rows, std::size_t columns);
/// "the QUBO matrix must have fewer than 2^32 rows, received shape ({rows}, {columns})"
ModelTranslationError matrix_too_large(std::size_t rows, std::size_t columns);
/// "file must be either a Path object or the LP String"
ModelTranslationError not_a_file();

}  // namespace model_translation_error
}  // namespace orvane
