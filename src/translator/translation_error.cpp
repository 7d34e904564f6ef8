/*
 * Turns the translators' refusals into error values, each a kind paired with a finished message.
 * The first namespace serves LP text and LP files, the second the conversion of models and
 * matrices. Callers hand in views of names, lines or paths, and these are copied into the message,
 * so they need to live only for the call. Several functions share a kind and differ only in
 * wording, so code that must tell those cases apart cannot do it by kind. The mapping of
 * environment errors is the one place that can end in a panic instead of a value.
 */
#include "translator/translation_error.hpp"

#include <string>

#include "core/text/float_text.hpp"
#include "core/panic.hpp"
#include "core/text/unicode.hpp"

namespace orvane::translation_error {

// The character is a whole code point, not a byte, so one outside ASCII, such as U+00E9, adds
// several bytes to the message.
TranslationErr unexpected_character(char32_t c) {
    std::string message = "Unexpected character: ";
    text::append_utf8(message, c);
    return error(TranslationErrc::unexpected_character, std::move(message));
}

TranslationErr unexpected_end() { return error(TranslationErrc::unexpected_token, "Unexpected token: None"); }

// RParen is the fallback arm of the chain: a new LpTokenName needs an arm of its own here, or it
// would be reported as "RParen".
TranslationErr unexpected_token(LpTokenName token) {
    const char* name = token == LpTokenName::Star ? "Star" : token == LpTokenName::Caret ? "Caret" : "RParen";
    return error(TranslationErrc::unexpected_token, std::string("Unexpected token: Some(") + name + ")");
}

TranslationErr invalid_number(std::string_view run) {
    std::string message = "invalid number: ";
    message += run;
    return error(TranslationErrc::invalid_number, std::move(message));
}

// The offending character comes first and the text around it second: '.' with "x.y" gives
// "variable names cannot contain '.': x.y".
TranslationErr name_continues(char c, std::string_view text) {
    std::string message = "variable names cannot contain '";
    message += c;
    message += "': ";
    message += text;
    return error(TranslationErrc::name_continues, std::move(message));
}

TranslationErr pow_operands() {
    return error(TranslationErrc::pow_operands, "Pow is only supported for Variable ^ Number");
}

// The exponent arrives as a double because a refused one may be fractional or negative, such as
// 2.5 or -1, and the message must show it as it was.
TranslationErr pow_exponent(double exponent) {
    std::string message = "Pow exponent must be a whole number from 0 to 1000, received: ";
    text::append_plain_float(message, exponent);
    return error(TranslationErrc::pow_exponent, std::move(message));
}

// The divisor is passed as source text, not as a parsed number, so "3.0" is reported as "3.0".
TranslationErr bracket_divisor(std::string_view divisor) {
    std::string message = "bracket group divisor must be 2, received: ";
    message += divisor;
    return error(TranslationErrc::bracket_divisor, std::move(message));
}

// Only the text of the environment's refusal survives here; its kind is folded into
// variable_creation. The function of the same name in model_translation_error keeps the kinds
// apart.
TranslationErr variable_creation(std::string_view message) {
    return error(TranslationErrc::variable_creation, std::string(message));
}

TranslationErr different_environments() {
    return error(TranslationErrc::different_environments,
                 "operation on two variables from different environments is not supported");
}

TranslationErr higher_order_terms() {
    return error(TranslationErrc::higher_order_terms, "cannot create an LP file from a model with higher order terms");
}

TranslationErr unknown_section() { return error(TranslationErrc::unknown_section, "unknown section detected"); }

TranslationErr unnamed_constraint(std::string_view line) {
    return error(TranslationErrc::unnamed_constraint, "constraint without a name: " + std::string(line));
}

TranslationErr missing_objective() {
    return error(TranslationErrc::missing_objective, "must have an objective in model");
}

TranslationErr multiple_objectives() {
    return error(TranslationErrc::multiple_objectives, "cannot have multiple objectives in model");
}

TranslationErr malformed_constraint(std::string_view name) {
    return error(TranslationErrc::malformed_constraint, "malformed constraint: " + std::string(name));
}

// Has the same kind as malformed_constraint, so only the text tells a split number from a
// constraint without a comparison sign.
TranslationErr number_across_lines(std::string_view name) {
    return error(TranslationErrc::malformed_constraint,
                 "number broken across lines in constraint: " + std::string(name));
}

TranslationErr malformed_bounds(std::string_view line) {
    return error(TranslationErrc::malformed_bounds, "malformed bounds line: " + std::string(line));
}

TranslationErr invalid_right_side(std::string_view text) {
    return error(TranslationErrc::invalid_right_side,
                 "right-hand side cannot be converted to a 64-bit float: " + std::string(text));
}

TranslationErr illegal_constraint_name(std::string_view reason) {
    return error(TranslationErrc::illegal_constraint_name, std::string(reason));
}

TranslationErr duplicate_constraint_name(std::string_view name) {
    return error(TranslationErrc::duplicate_constraint_name, "duplicate constraint name used: " + std::string(name));
}

TranslationErr file_open(std::string_view path, std::string_view reason) {
    return error(TranslationErrc::file_open,
                 "couldn't open " + std::string(path) + ": " + std::string(reason));
}

TranslationErr file_read(std::string_view path, std::string_view reason) {
    return error(TranslationErrc::file_read,
                 "couldn't read " + std::string(path) + ": " + std::string(reason));
}

// Shares the kind file_read, but puts the path in quotes, which file_read does not.
TranslationErr not_regular_file(std::string_view path) {
    return error(TranslationErrc::file_read, "couldn't read '" + std::string(path) + "': not a regular file");
}

TranslationErr spin_variable() {
    return error(TranslationErrc::spin_variable, "LP files cannot contain variables of type SPIN");
}

TranslationErr file_write(std::string_view reason) {
    return error(TranslationErrc::file_write, std::string(reason));
}

TranslationErr non_finite_number(std::string_view where) {
    return error(TranslationErrc::non_finite_number,
                 "LP files cannot contain non-finite numbers: " + std::string(where));
}

// Builds only the description of the place and leaves the common prefix to non_finite_number. With
// constant false and the place "constraint 'c0'", the description starts "a coefficient of
// constraint 'c0' is " and ends with the value. The local string may be passed as a view because
// non_finite_number copies it before returning.
TranslationErr non_finite_read(bool constant, std::string_view place, double value) {
    std::string where = constant ? "the constant of " : "a coefficient of ";
    where += place;
    where += " is ";
    text::append_plain_float(where, value);
    return non_finite_number(where);
}

TranslationErr line_break_in_name(std::string_view place, std::string_view name) {
    std::string message = "LP files cannot contain names with line breaks: ";
    message += place;
    message += " '";
    // Going byte by byte is sound for UTF-8, where the bytes of a multi-byte character are all
    // 0x80 or above and so never equal a line break. A backslash already in the name is copied
    // unchanged, so the quoted form cannot be turned back into the name without doubt.
    for (const char c : name) {
        if (c == '\n')
            message += "\\n";
        else if (c == '\r')
            message += "\\r";
        else
            message += c;
    }
    message += '\'';
    return error(TranslationErrc::line_break_in_name, std::move(message));
}

// The name goes in without escapes, unlike in line_break_in_name, so a line break in it would
// split the message.
TranslationErr unreadable_name(std::string_view place, std::string_view name, std::string_view reason) {
    std::string message = "LP files cannot contain ";
    message += place;
    message += " '";
    message += name;
    message += "': ";
    message += reason;
    return error(TranslationErrc::unreadable_name, std::move(message));
}

TranslationErr unsupported_section(std::string_view contents) {
    return error(TranslationErrc::unsupported_section, std::string(contents) + " are not supported");
}

// Takes the text by value and moves it on, so a caller that moves its string in pays for no copy.
TranslationErr internal_panic(std::string text) { return error(TranslationErrc::internal_panic, std::move(text)); }

}  // namespace orvane::translation_error

namespace orvane::model_translation_error {

// Translates the three environment kinds that creating a variable can produce into kinds of the
// same name, so that each can have its own exception class. The text is moved, not reworded.
ModelTranslationError variable_creation(EnvError e) {
    switch (e.kind) {
        case EnvErrc::variable_exists: return error(ModelTranslationErrc::variable_exists, std::move(e.text));
        case EnvErrc::bounds_not_allowed: return error(ModelTranslationErrc::bounds_not_allowed, std::move(e.text));
        case EnvErrc::invalid_variable_name:
            return error(ModelTranslationErrc::invalid_variable_name, std::move(e.text));
        default: break;
    }
    // Reached only through the default arm, where e.text has not been moved from, so the panic can
    // still quote it. A new refusal of variable creation must get a case above, or it ends here as
    // a fatal error.
    panic("variable creation returned an error that is not about creating a variable: " + e.text);
}

// Reuses the kind for refused names and repeats the "variable creation failed: " prefix, so a
// wrong count reads like the environment's own refusals.
ModelTranslationError names_count_mismatch() {
    return error(ModelTranslationErrc::invalid_variable_name,
                 "variable creation failed: Number of variable names must match the number of variables");
}

ModelTranslationError not_unconstrained() {
    return error(ModelTranslationErrc::not_unconstrained, "the model is not unconstrained");
}

ModelTranslationError not_quadratic() {
    return error(ModelTranslationErrc::not_quadratic, "the model is not linear or quadratic");
}

ModelTranslationError sense_not_minimize() {
    return error(ModelTranslationErrc::sense_not_minimize, "the model does not have the sense 'minimize'");
}

ModelTranslationError vtype_not_binary_or_spin() {
    return error(ModelTranslationErrc::wrong_vtypes, "vtype is not binary or spin");
}

// Shares wrong_vtypes with vtype_not_binary_or_spin: a mix of types and an unsupported type differ
// only in text.
ModelTranslationError mixed_vtypes() {
    return error(ModelTranslationErrc::wrong_vtypes, "variables have different vtypes");
}

ModelTranslationError unknown_vartype(std::string_view given) {
    return error(ModelTranslationErrc::unknown_vartype, "unknown vartype '" + std::string(given) + "'");
}

// Valid indices run from 0 to n - 1, so index 3 with n = 3 is the first one refused: "index 3 in
// {array} is out of range for 3 variables".
ModelTranslationError index_out_of_range(std::uint64_t index, std::string_view array, std::size_t n) {
    return error(ModelTranslationErrc::index_out_of_range, "index " + std::to_string(index) + " in " +
                                                               std::string(array) + " is out of range for " +
                                                               std::to_string(n) + " variables");
}

namespace {

/// "{what}, received shape ({rows}, {columns})".
std::string with_shape(std::string_view what, std::size_t rows, std::size_t columns) {
    // The caller's sentence must come without final punctuation, since the shape is appended to
    // it: 2 rows and 3 columns add ", received shape (2, 3)".
    std::string text(what);
    text += ", received shape (";
    text += std::to_string(rows);
    text += ", ";
    text += std::to_string(columns);
    text += ')';
    return text;
}

}  // namespace

ModelTranslationError matrix_not_square(std::size_t rows, std::size_t columns) {
    return error(ModelTranslationErrc::matrix_not_square, with_shape("the QUBO matrix must be square", rows, columns));
}

// The limit concerns the rows alone, but both extents are reported, as in matrix_not_square.
ModelTranslationError matrix_too_large(std::size_t rows, std::size_t columns) {
    return error(ModelTranslationErrc::matrix_too_large,
                 with_shape("the QUBO matrix must have fewer than 2^32 rows", rows, columns));
}

ModelTranslationError not_a_file() {
    return error(ModelTranslationErrc::not_a_file, "file must be either a Path object or the LP String");
}

}  // namespace orvane::model_translation_error
