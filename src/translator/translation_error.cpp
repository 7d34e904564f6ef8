#include "translator/translation_error.hpp"

#include <string>

#include "core/text/float_text.hpp"
#include "core/panic.hpp"
#include "core/text/unicode.hpp"

namespace orvane::translation_error {

TranslationErr unexpected_character(char32_t c) {
    std::string message = "Unexpected character: ";
    text::append_utf8(message, c);
    return error(TranslationErrc::unexpected_character, std::move(message));
}

TranslationErr unexpected_end() { return error(TranslationErrc::unexpected_token, "Unexpected token: None"); }

TranslationErr unexpected_token(LpTokenName token) {
    const char* name = token == LpTokenName::Star ? "Star" : token == LpTokenName::Caret ? "Caret" : "RParen";
    return error(TranslationErrc::unexpected_token, std::string("Unexpected token: Some(") + name + ")");
}

TranslationErr invalid_number(std::string_view run) {
    std::string message = "invalid number: ";
    message += run;
    return error(TranslationErrc::invalid_number, std::move(message));
}

TranslationErr pow_operands() {
    return error(TranslationErrc::pow_operands, "Pow is only supported for Variable ^ Number");
}

TranslationErr pow_exponent(double exponent) {
    std::string message = "Pow exponent must be a whole number from 0 to 1000, received: ";
    text::append_plain_float(message, exponent);
    return error(TranslationErrc::pow_exponent, std::move(message));
}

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

}  // namespace orvane::translation_error

namespace orvane::model_translation_error {

ModelTranslationError variable_creation(EnvError e) {
    switch (e.kind) {
        case EnvErrc::variable_exists: return error(ModelTranslationErrc::variable_exists, std::move(e.text));
        case EnvErrc::bounds_not_allowed: return error(ModelTranslationErrc::bounds_not_allowed, std::move(e.text));
        case EnvErrc::invalid_variable_name:
            return error(ModelTranslationErrc::invalid_variable_name, std::move(e.text));
        default: break;
    }
    panic("variable creation returned an error that is not about creating a variable: " + e.text);
}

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

ModelTranslationError mixed_vtypes() {
    return error(ModelTranslationErrc::wrong_vtypes, "variables have different vtypes");
}

}  // namespace orvane::model_translation_error
