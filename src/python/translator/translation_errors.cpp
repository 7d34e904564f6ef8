/*
 * Maps each native translation error kind to a Python exception class through three constant
 * tables, one per error enum. The raise overloads pick the table from the static type of the error
 * and leave the lookup and message to raise_by. A compile-time check after each table ties its
 * rows to the enum, so a new kind needs its row here before the code builds.
 */
#include "python/translator/translation_errors.hpp"


#include "python/module/exceptions.hpp"

namespace py {
namespace {

using orvane::ModelTranslationErrc;
using orvane::ResultTranslationErrc;
using orvane::TranslationErrc;

// All kinds up to unsupported_section share TranslationError, so Python code can tell them apart
// only by their text. The last two have classes of their own, which keeps an internal panic or an
// interruption distinguishable from bad input.
constexpr ErrorRow<TranslationErrc> translation_rows[] = {
    {TranslationErrc::unexpected_character, Exc::TranslationError},
    {TranslationErrc::unexpected_token, Exc::TranslationError},
    {TranslationErrc::invalid_number, Exc::TranslationError},
    {TranslationErrc::name_continues, Exc::TranslationError},
    {TranslationErrc::pow_operands, Exc::TranslationError},
    {TranslationErrc::pow_exponent, Exc::TranslationError},
    {TranslationErrc::bracket_divisor, Exc::TranslationError},
    {TranslationErrc::variable_creation, Exc::TranslationError},
    {TranslationErrc::different_environments, Exc::TranslationError},
    {TranslationErrc::higher_order_terms, Exc::TranslationError},
    {TranslationErrc::unknown_section, Exc::TranslationError},
    {TranslationErrc::unnamed_constraint, Exc::TranslationError},
    {TranslationErrc::missing_objective, Exc::TranslationError},
    {TranslationErrc::multiple_objectives, Exc::TranslationError},
    {TranslationErrc::malformed_constraint, Exc::TranslationError},
    {TranslationErrc::malformed_bounds, Exc::TranslationError},
    {TranslationErrc::invalid_right_side, Exc::TranslationError},
    {TranslationErrc::illegal_constraint_name, Exc::TranslationError},
    {TranslationErrc::duplicate_constraint_name, Exc::TranslationError},
    {TranslationErrc::file_open, Exc::TranslationError},
    {TranslationErrc::file_read, Exc::TranslationError},
    {TranslationErrc::spin_variable, Exc::TranslationError},
    {TranslationErrc::file_write, Exc::TranslationError},
    {TranslationErrc::non_finite_number, Exc::TranslationError},
    {TranslationErrc::line_break_in_name, Exc::TranslationError},
    {TranslationErrc::unreadable_name, Exc::TranslationError},
    {TranslationErrc::unsupported_section, Exc::TranslationError},
    {TranslationErrc::internal_panic, Exc::InternalPanicError},
    {TranslationErrc::interrupted, Exc::Interrupted},
};
// Position matters as well as presence: exchanging the rows of file_open and file_read stops the
// build, even though both name the same class.
static_assert(rows_follow_kinds(translation_rows), "one row per kind, in enum order");

// Mixes the library's own classes with Python built-ins. For example, matrix_not_square becomes a
// ValueError and unknown_vartype a TypeError, while not_quadratic gets ModelNotQuadraticError.
// Changing a class here changes which except clauses catch the error.
constexpr ErrorRow<ModelTranslationErrc> model_translation_rows[] = {
    {ModelTranslationErrc::variable_exists, Exc::VariableExistsError},
    {ModelTranslationErrc::bounds_not_allowed, Exc::VariableCreationError},
    {ModelTranslationErrc::invalid_variable_name, Exc::VariableNamesError},
    {ModelTranslationErrc::not_unconstrained, Exc::ModelNotUnconstrainedError},
    {ModelTranslationErrc::not_quadratic, Exc::ModelNotQuadraticError},
    {ModelTranslationErrc::sense_not_minimize, Exc::ModelSenseNotMinimizeError},
    {ModelTranslationErrc::wrong_vtypes, Exc::ModelVtypeError},
    {ModelTranslationErrc::unknown_vartype, Exc::TypeError},
    {ModelTranslationErrc::index_out_of_range, Exc::ValueError},
    {ModelTranslationErrc::matrix_not_square, Exc::ValueError},
    {ModelTranslationErrc::matrix_too_large, Exc::ValueError},
    {ModelTranslationErrc::not_a_file, Exc::TypeError},
    {ModelTranslationErrc::interrupted, Exc::Interrupted},
};
static_assert(rows_follow_kinds(model_translation_rows), "one row per kind, in enum order");

// The first row is the one check_contiguous relies on for its TypeError.
constexpr ErrorRow<ResultTranslationErrc> result_translation_rows[] = {
    {ResultTranslationErrc::array_not_contiguous, Exc::TypeError},
    {ResultTranslationErrc::missing_result_entry, Exc::SolutionTranslationError},
};
static_assert(rows_follow_kinds(result_translation_rows), "one row per kind, in enum order");

}  // namespace

// The prefix is passed for the table as a whole; the other two overloads pass none. The nullptr_t
// result lets a function returning PyObject* write `return raise(...)`, while callers returning
// bool or an optional use the comma operator to give their own failure value.
std::nullptr_t raise(const orvane::TranslationErr& e) {
    return raise_by(translation_rows, e, "error encountered during translation: ");
}

std::nullptr_t raise(const orvane::ModelTranslationError& e) { return raise_by(model_translation_rows, e); }

std::nullptr_t raise(const orvane::ResultTranslationError& e) { return raise_by(result_translation_rows, e); }

}  // namespace py
