// Expected failures of solutions, their columns and timings.
//
// The kinds sample_incorrect_length, sample_unexpected_variable and
// sample_incompatible_vtype are the three ways a row fails to enter a
// solution; sample_column is the failure to build a whole column.
//
// internal_panic is the one kind that is no user error: a checked read of a
// record whose per-row lists, columns or names are shorter than its row or
// column count says (records built by `Solution._build` and by the blob
// readers may legally be so), or a time that has no calendar text. It carries
// the text of the internal fatal error; the binding layer releases the
// solution's lock and raises InternalPanicError with it, so such a read never
// poisons the lock and never reads out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace orvane {

enum class SolutionErrc : std::uint8_t {
    sample_incorrect_length,     ///< a row whose length differs from the number of columns
    sample_unexpected_variable,  ///< a row naming a variable the solution does not have
    sample_incompatible_vtype,   ///< a row value that does not fit its column
    sample_column,               ///< a column that cannot be built from its values
    timing_not_computable,       ///< a timing whose end lies before its start
    negative_qpu,                ///< a QPU time below zero
    time_out_of_range,           ///< a time or duration of 2^31 days or more
    names_length_mismatch,       ///< column names of another number than the component types
    column_length_mismatch,      ///< a column of another length than the first
    counts_length_mismatch,      ///< counts of another number than the rows
    unsupported_index,           ///< an index key of a type that indexing does not take
    negative_index,              ///< a negative index
    index_out_of_range,          ///< an index at or past the end
    unknown_variable_name,       ///< a sample key naming no variable of the sample
    model_evaluation,            ///< names of a solution or sample that differ from the model's
    env_and_model_given,         ///< a construction given both an environment and a model
    sense_and_model_given,       ///< a construction given both a sense and a model
    counts_number_mismatch,      ///< counts of another number than the samples they count
    empty_data,                  ///< a construction from no samples at all
    non_binary_environment,      ///< bitstrings over an environment with a variable neither Binary nor Spin
    invalid_bit_order,           ///< a bit order other than "RTL" and "LTR"
    unexpected_bitstring_char,   ///< a bitstring character other than '0' and '1'
    count_overflow,              ///< counts of one repeated sample adding up past 2^64 - 1
    print_option,                ///< a table option that print does not take
    computation,                 ///< a statistic or filter that cannot be computed
    internal_panic,              ///< an internal fatal error carried as a value (see above)
    interrupted,                 ///< a long evaluation or filter stopped for a signal (util/interrupt.hpp)
    count_,
};

using SolutionError = Error<SolutionErrc>;

namespace solution_error {

/// "sample length is different from the number of variables in the environment"
SolutionError sample_incorrect_length();
/// "found unexpected variable in sample: '{name}'"
SolutionError sample_unexpected_variable(std::string_view name);
/// "sample contains variable assignments incompatible with the model's variable types."
SolutionError sample_incompatible_vtype();
/// "error when creating sample column"
SolutionError sample_column();
/// "error when creating sample column: {detail}"
SolutionError sample_column(std::string_view detail);
/// "Solution timing could not be computed correctly"
SolutionError timing_not_computable();
/// "QPU time must not be negative."
SolutionError negative_qpu();
/// "out of range integral type conversion attempted"
SolutionError time_out_of_range();
/// "length of variable names and length of component types do not match, is: '{names}', actual: '{types}'"
SolutionError names_length_mismatch(std::size_t names, std::size_t types);
/// "The number of samples does not match for column {position}"
SolutionError column_length_mismatch(std::size_t position);
/// "counts does not match the number of samples given."
SolutionError counts_length_mismatch();
/// "unsupported type for indexing"
SolutionError unsupported_index();
/// "Expected a non-negative number, received: {index}"
SolutionError negative_index(std::int64_t index);
/// "Index {key} out of bounds", the key's text given ("3", "(0, 5)", "VarId(7)")
SolutionError index_out_of_range(std::string_view key);
/// "Index {index} out of bounds"
SolutionError index_out_of_range(std::uint64_t index);
/// "unknown variable name: '{name}'"
SolutionError unknown_variable_name(std::string_view name);
/// "error occurred during {solution|sample} evaluation: " and the name lists:
/// "{solution|sample} contains variables not present in model: 'a, b'",
/// "missing variables in solution present in model: 'c'", or both joined by
/// ", and ". At least one list is not empty.
SolutionError model_evaluation(bool of_sample, const std::vector<std::string>& only_in_sol,
                               const std::vector<std::string>& only_in_env);
/// "either `env` or `model` has to be `None`"
SolutionError env_and_model_given();
/// "either `sense` or `model` has to be `None`"
SolutionError sense_and_model_given();
/// "the number of samples and the number of counts do not match: num samples is '{samples}', num counts is '{counts}'"
SolutionError counts_number_mismatch(std::size_t samples, std::size_t counts);
/// "empty data passed."
SolutionError empty_data();
/// "environment contains non-binary or non-spin variables."
SolutionError non_binary_environment();
/// "`bit_order` must be 'RTL' or 'LTR'."
SolutionError invalid_bit_order();
/// "unexpected char in bitstring."
SolutionError unexpected_bitstring_char();
/// "the counts of a repeated sample add up to more than 18446744073709551615: {total} + {added}"
SolutionError count_overflow(std::uint64_t total, std::uint64_t added);
/// "Invalid spec '{text}'. Expected one of 'row', 'column'."
SolutionError invalid_layout(std::string_view text);
/// "Invalid spec '{text}'. Expected one of 'before', 'after', 'hide'."
SolutionError invalid_placement(std::string_view text);
/// "{option} to be at least {minimum}; actual value: {value}", where
/// `option` is the quoted option with its verb ("`max_lines` needs").
SolutionError print_option_too_small(std::string_view option, std::uint64_t minimum, std::uint64_t value);
/// "Encountered error in computation: {detail}", cut as nested error texts
/// are (core/util/bounded_text.hpp): a filter predicate that filters embeds
/// the text of the level below.
SolutionError computation(std::string_view detail);

/// internal_panic: "no entry found for key"
SolutionError no_entry_for_key();
/// internal_panic with `text` (a fatal condition found while a lock is held).
SolutionError internal_panic(std::string_view text);

/// internal_panic: "index out of bounds: the len is {len} but the index is {index}"
SolutionError index_out_of_bounds(std::uint64_t len, std::uint64_t index);
/// internal_panic: "called `Option::unwrap()` on a `None` value"
SolutionError unwrap_none();
/// internal_panic: "value out of range for Index"
SolutionError index_value_out_of_range();
/// internal_panic: "Formatting argument out of range" (a table cell or
/// padding of a width or precision beyond 65535, or a float cell too narrow
/// for its value)
SolutionError formatting_out_of_range();
/// internal_panic: "range end index {end} out of range for slice of length {len}"
/// (`end` is written signed: the shown columns of a row table ran below zero at -1)
SolutionError slice_end_out_of_range(std::int64_t end, std::uint64_t len);
/// internal_panic: "Filter sample should only be called internally and provide mask with correct len"
SolutionError filter_mask_length();
/// internal_panic: "removal index (is {index}) should be < len (is {len})"
SolutionError removal_index(std::uint64_t index, std::uint64_t len);
/// internal_panic: "time {seconds}s after the epoch has no RFC 3339 text: its year is not within 0 to 9999"
SolutionError time_without_rfc3339_text(std::int64_t seconds);

}  // namespace solution_error
}  // namespace orvane
