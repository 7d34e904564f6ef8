/*
 * Builds the error values of solution code by pairing a SolutionErrc kind with a finished message.
 * The functions check nothing themselves: the caller detects the condition, picks the function and
 * passes the values to print. They share no state and can be called in any order. Some kinds serve
 * several functions, above all internal_panic and print_option, and there only the text tells the
 * causes apart. The header quotes the texts, so a change of wording has to be made in both places.
 */
#include "core/solution/solution_error.hpp"

#include <string>

#include "core/panic.hpp"
#include "core/util/bounded_text.hpp"
#include "core/variable/varid.hpp"

namespace orvane::solution_error {

SolutionError sample_incorrect_length() {
    return error(SolutionErrc::sample_incorrect_length,
                 "sample length is different from the number of variables in the environment");
}

// The text grows by appending because a std::string and a string_view have no operator+ before
// C++26. The name is copied in unescaped, so a quote inside it looks like the closing one.
SolutionError sample_unexpected_variable(std::string_view name) {
    std::string text = "found unexpected variable in sample: '";
    text += name;
    text += '\'';
    return error(SolutionErrc::sample_unexpected_variable, std::move(text));
}

SolutionError sample_incompatible_vtype() {
    return error(SolutionErrc::sample_incompatible_vtype,
                 "sample contains variable assignments incompatible with the model's variable types.");
}

SolutionError sample_column() { return error(SolutionErrc::sample_column, "error when creating sample column"); }

// An empty detail would leave the text ending in a colon and a space; a caller with nothing to add
// uses the overload without arguments.
SolutionError sample_column(std::string_view detail) {
    std::string text = "error when creating sample column: ";
    text += detail;
    return error(SolutionErrc::sample_column, std::move(text));
}

SolutionError timing_not_computable() {
    return error(SolutionErrc::timing_not_computable, "Solution timing could not be computed correctly");
}

SolutionError negative_qpu() { return error(SolutionErrc::negative_qpu, "QPU time must not be negative."); }

SolutionError time_out_of_range() {
    return error(SolutionErrc::time_out_of_range, "out of range integral type conversion attempted");
}

// Both parameters have the same type, so swapped arguments compile unnoticed. Three names for two
// types read "is: '3', actual: '2'".
SolutionError names_length_mismatch(std::size_t names, std::size_t types) {
    return error(SolutionErrc::names_length_mismatch,
                 "length of variable names and length of component types do not match, is: '" +
                     std::to_string(names) + "', actual: '" + std::to_string(types) + "'");
}

// The position is printed as passed, with no shift to counting from one.
SolutionError column_length_mismatch(std::size_t position) {
    return error(SolutionErrc::column_length_mismatch,
                 "The number of samples does not match for column " + std::to_string(position));
}

// Has a kind of its own, apart from counts_number_mismatch, which also prints both numbers.
SolutionError counts_length_mismatch() {
    return error(SolutionErrc::counts_length_mismatch, "counts does not match the number of samples given.");
}

SolutionError unsupported_index() {
    return error(SolutionErrc::unsupported_index, "unsupported type for indexing");
}

// The index stays signed up to the text, so -1 reads "received: -1" and not as a huge unsigned
// number.
SolutionError negative_index(std::int64_t index) {
    return error(SolutionErrc::negative_index, "Expected a non-negative number, received: " + std::to_string(index));
}

SolutionError index_out_of_range(std::string_view key) {
    std::string text = "Index ";
    text += key;
    text += " out of bounds";
    return error(SolutionErrc::index_out_of_range, std::move(text));
}

// Turns the number into text and calls the string_view overload, so both share one wording: 7
// gives "Index 7 out of bounds". The temporary string lives until that call has returned, which
// keeps the view valid.
SolutionError index_out_of_range(std::uint64_t index) { return index_out_of_range(std::to_string(index)); }

SolutionError unknown_variable_name(std::string_view name) {
    std::string text = "unknown variable name: '";
    text += name;
    text += '\'';
    return error(SolutionErrc::unknown_variable_name, std::move(text));
}

// Builds the text in up to two parts, one for each list that is not empty. For a solution with {a,
// b} only in it and {c} only in the model, the parts read "solution contains variables not present
// in model: 'a, b', and missing variables in solution present in model: 'c'". With both lists
// empty the text would stop after "evaluation: ", so the caller must pass at least one name.
SolutionError model_evaluation(bool of_sample, const std::vector<std::string>& only_in_sol,
                               const std::vector<std::string>& only_in_env) {
    // The separator goes in front of each name but the first, so a single name gets no comma and
    // the last one no trailing comma.
    const auto join = [](std::string& out, const std::vector<std::string>& names) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) out += ", ";
            out += names[i];
        }
    };
    const char* word = of_sample ? "sample" : "solution";
    std::string text = "error occurred during ";
    text += word;
    text += " evaluation: ";
    if (!only_in_sol.empty()) {
        text += word;
        text += " contains variables not present in model: '";
        join(text, only_in_sol);
        // The quote closes the first list in both cases; ", and " follows only when the second
        // part is going to be written.
        text += only_in_env.empty() ? "'" : "', and ";
    }
    if (!only_in_env.empty()) {
        text += "missing variables in solution present in model: '";
        join(text, only_in_env);
        text += '\'';
    }
    return error(SolutionErrc::model_evaluation, std::move(text));
}

SolutionError env_and_model_given() {
    return error(SolutionErrc::env_and_model_given, "either `env` or `model` has to be `None`");
}

SolutionError sense_and_model_given() {
    return error(SolutionErrc::sense_and_model_given, "either `sense` or `model` has to be `None`");
}

SolutionError counts_number_mismatch(std::size_t samples, std::size_t counts) {
    return error(SolutionErrc::counts_number_mismatch,
                 "the number of samples and the number of counts do not match: num samples is '" +
                     std::to_string(samples) + "', num counts is '" + std::to_string(counts) + "'");
}

SolutionError empty_data() { return error(SolutionErrc::empty_data, "empty data passed."); }

SolutionError non_binary_environment() {
    return error(SolutionErrc::non_binary_environment, "environment contains non-binary or non-spin variables.");
}

SolutionError invalid_bit_order() {
    return error(SolutionErrc::invalid_bit_order, "`bit_order` must be 'RTL' or 'LTR'.");
}

SolutionError unexpected_bitstring_char() {
    return error(SolutionErrc::unexpected_bitstring_char, "unexpected char in bitstring.");
}

// Takes the two addends and not their sum, since the sum is just what does not fit in 64 bits. A
// total of 18446744073709551615 with 1 added prints both numbers in full.
SolutionError count_overflow(std::uint64_t total, std::uint64_t added) {
    return error(SolutionErrc::count_overflow,
                 "the counts of a repeated sample add up to more than 18446744073709551615: " +
                     std::to_string(total) + " + " + std::to_string(added));
}

SolutionError invalid_layout(std::string_view text) {
    std::string message = "Invalid spec '";
    message += text;
    message += "'. Expected one of 'row', 'column'.";
    return error(SolutionErrc::print_option, std::move(message));
}

// Same kind as invalid_layout; only the list of accepted words differs.
SolutionError invalid_placement(std::string_view text) {
    std::string message = "Invalid spec '";
    message += text;
    message += "'. Expected one of 'before', 'after', 'hide'.";
    return error(SolutionErrc::print_option, std::move(message));
}

// The message starts with `option` as passed, so the caller supplies the verb too: "`max_lines`
// needs" with minimum 1 and value 0 gives "`max_lines` needs to be at least 1; actual value: 0".
SolutionError print_option_too_small(std::string_view option, std::uint64_t minimum, std::uint64_t value) {
    std::string message(option);
    message += " to be at least ";
    message += std::to_string(minimum);
    message += "; actual value: ";
    message += std::to_string(value);
    return error(SolutionErrc::print_option, std::move(message));
}

// The detail is copied first and the prefix then put before it by prepend_bounded. Nested
// computations add the prefix once per level, so plain concatenation would let the text grow with
// the depth of nesting.
SolutionError computation(std::string_view detail) {
    std::string message(detail);
    prepend_bounded(message, "Encountered error in computation: ");
    return error(SolutionErrc::computation, std::move(message));
}

// The conversion to std::string is explicit in the language and copies the text, so the view need
// not outlive this call.
SolutionError internal_panic(std::string_view text) {
    return error(SolutionErrc::internal_panic, std::string(text));
}

SolutionError no_entry_for_key() { return error(SolutionErrc::internal_panic, "no entry found for key"); }

// The length comes first here, while removal_index takes the index first; both are plain integers,
// so a mix-up compiles.
SolutionError index_out_of_bounds(std::uint64_t len, std::uint64_t index) {
    return error(SolutionErrc::internal_panic, index_out_of_bounds_text(len, index));
}

SolutionError unwrap_none() {
    return error(SolutionErrc::internal_panic, "called `Option::unwrap()` on a `None` value");
}

// Uses the shared constant instead of a literal, so this text cannot drift from other uses of it.
SolutionError index_value_out_of_range() { return error(SolutionErrc::internal_panic, kVarIdOutOfRange); }

SolutionError formatting_out_of_range() {
    return error(SolutionErrc::internal_panic, "Formatting argument out of range");
}

// The two numbers are converted separately and never compared, so a signed -1 with length 4 reads
// "range end index -1 out of range for slice of length 4".
SolutionError slice_end_out_of_range(std::int64_t end, std::uint64_t len) {
    return error(SolutionErrc::internal_panic, "range end index " + std::to_string(end) +
                                                " out of range for slice of length " + std::to_string(len));
}

SolutionError filter_mask_length() {
    return error(SolutionErrc::internal_panic,
                 "Filter sample should only be called internally and provide mask with correct len");
}

// The index may equal the length: removing at 2 from two columns reads "removal index (is 2)
// should be < len (is 2)".
SolutionError removal_index(std::uint64_t index, std::uint64_t len) {
    return error(SolutionErrc::internal_panic, "removal index (is " + std::to_string(index) + ") should be < len (is " +
                                                std::to_string(len) + ")");
}

// The seconds are signed because a time before year 0 also lies before the epoch; it is printed
// with its minus sign.
SolutionError time_without_rfc3339_text(std::int64_t seconds) {
    return error(SolutionErrc::internal_panic, "time " + std::to_string(seconds) +
                                                "s after the epoch has no RFC 3339 text: its year is not within "
                                                "0 to 9999");
}

}  // namespace orvane::solution_error
