// Expected failures of blobs: decoding, compression and decompression.
//
// The subsystem's one error shape: the kind, the whole message as the
// exception shows it, and for a failure of the wire reader the fields that
// enclosed it (innermost first).
//
// internal_panic is no user error: the solution writer runs under the
// solution's lock, so its fatal cases travel as values and the binding raises
// InternalPanicError after the lock is let go (the readers hold no lock and
// panic directly).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serialization/wire/decode_error.hpp"

namespace orvane::ser {

enum class SerErrc : std::uint8_t {
    // The wire reader's kinds, in the order of wire::DecodeErr.
    invalid_varint,
    buffer_underflow,
    delimited_length_exceeded,
    invalid_wire_type,
    invalid_key_value,
    invalid_wire_type_value,
    invalid_tag_value,
    recursion_limit_reached,
    unexpected_end_group_tag,
    invalid_utf8,
    source_failed,  ///< a source of bytes that failed, in place of which its own error is reported
    interrupted,  ///< the user asked the work to stop; raised as the exception kept for it
    // Fields that parse but contradict each other or the types they fill.
    unknown_sense,                      ///< a sense text other than "Minimize" and "Maximize"
    refused_constraint_name,            ///< a stored constraint name the name rule refuses
    slot_count_mismatch,                ///< environment slot count against the slots described
    slot_described_twice,               ///< one environment slot in two lists
    name_given_twice,                   ///< one name on two live variables
    linear_flags_mismatch,              ///< coefficients against active flags
    active_count_mismatch,              ///< variable count against the set flags
    quadratic_rows_mismatch,            ///< quadratic row count against the slots
    quadratic_entry_inactive,           ///< a quadratic entry on an inactive variable
    quadratic_entry_below_row,          ///< a neighbour below its row
    quadratic_rows_out_of_order,        ///< rows not ascending
    quadratic_neighbours_out_of_order,  ///< neighbours of a row not ascending
    higher_order_term_without_indices,  ///< a higher-order term of no variable
    higher_order_term_on_inactive,      ///< a higher-order term on an inactive variable
    higher_order_degrees_mismatch,      ///< higher-order coefficients against term degrees
    higher_order_count_mismatch,        ///< higher-order term count against the coefficients
    higher_order_indices_mismatch,      ///< higher-order indices against the sum of the degrees
    quadratic_lists_without_rows,       ///< quadratic lists beside a row count of 0
    quadratic_lengths_mismatch,         ///< listed quadratic rows against their lengths
    quadratic_row_without_entries,      ///< a listed quadratic row of length 0
    quadratic_entries_mismatch,         ///< quadratic entries past what the rows' lengths hold
    higher_order_lists_without_terms,   ///< higher-order lists beside a term count of 0
    slot_out_of_range,                  ///< a model expression on a slot its environment lacks
    // The compression layer.
    compression_failed,    ///< the compressor refused (CompressionError)
    decompression_failed,  ///< the decompressor refused the data (OSError)
    incomplete_frame,      ///< the data ends inside a frame (OSError)
    // Solutions.
    num_samples_beyond_message,  ///< a row count that no message of its size can carry (DecodeError)
    unused_solution_list,        ///< a solution list that the rest of its message cannot use (DecodeError)
    value_not_encodable,         ///< a Binary or Spin value the bit streams cannot keep (ValueError)
    internal_panic,              ///< a fatal error of the solution writer, raised once its lock is let go
    // Encoding and hashing.
    payload_too_large,  ///< a payload past the size that encoding and hashing take on (MemoryError)
    count_,
};

struct SerError {
    SerErrc kind;
    std::string text;                   ///< the whole message
    std::vector<wire::FieldRef> path;  ///< for the wire reader's kinds

    friend bool operator==(const SerError&, const SerError&) = default;
};

namespace ser_error {

/// "decoding failed: " + the reader's text, with its kind and path.
SerError from_wire(const wire::DecodeError& e);
/// "decoding failed: Matching variant not found"
SerError unknown_sense();
/// "decoding failed: " + the name rule's reason
SerError refused_constraint_name(std::string_view reason);
/// "decoding failed: environment slot count {n} differs from the number of slots described ({m})"
SerError slot_count_mismatch(std::uint64_t declared, std::uint64_t described);
/// "decoding failed: environment message describes slot {id} twice"
SerError slot_described_twice(std::uint32_t id);
/// "decoding failed: environment message gives the name '{name}' to two variables"
SerError name_given_twice(std::string_view name);
/// "decoding failed: expression message holds {n} linear coefficients but {m} active flags"
SerError linear_flags_mismatch(std::uint64_t values, std::uint64_t flags);
/// "decoding failed: expression message counts {n} active variables but flags {m}"
SerError active_count_mismatch(std::uint64_t stored, std::uint64_t flagged);
/// "decoding failed: expression message gives {n} quadratic rows for {m} variable slots"
SerError quadratic_rows_mismatch(std::uint64_t rows, std::uint64_t slots);
/// "decoding failed: expression message holds a quadratic entry ({r}, {k}) on an inactive variable"
SerError quadratic_entry_inactive(std::uint32_t row, std::uint32_t neighbour);
/// "decoding failed: expression message holds a quadratic entry ({r}, {k}) below its row"
SerError quadratic_entry_below_row(std::uint32_t row, std::uint32_t neighbour);
/// "decoding failed: expression message lists quadratic row {r} after row {p}"
SerError quadratic_rows_out_of_order(std::uint32_t row, std::uint32_t previous);
/// "decoding failed: expression message lists the neighbours of quadratic row {r} out of order"
SerError quadratic_neighbours_out_of_order(std::uint32_t row);
/// "decoding failed: expression message holds a higher-order term without indices"
SerError higher_order_term_without_indices();
/// "decoding failed: expression message holds a higher-order term on the inactive variable {i}"
SerError higher_order_term_on_inactive(std::uint32_t index);
/// "decoding failed: expression message holds {n} higher-order coefficients but {m} term degrees"
SerError higher_order_degrees_mismatch(std::uint64_t values, std::uint64_t degrees);
/// "decoding failed: expression message counts {n} higher-order terms but holds {m}"
SerError higher_order_count_mismatch(std::uint64_t stored, std::uint64_t values);
/// "decoding failed: expression message holds {n} higher-order indices but its term degrees sum to {m}"
SerError higher_order_indices_mismatch(std::uint64_t indices, std::uint64_t degree_sum);
/// "decoding failed: expression message holds {n} values of quadratic lists but no quadratic rows"
SerError quadratic_lists_without_rows(std::uint64_t values);
/// "decoding failed: expression message lists {n} quadratic rows but {m} row lengths"
SerError quadratic_lengths_mismatch(std::uint64_t rows, std::uint64_t lengths);
/// "decoding failed: expression message lists a quadratic row without entries (row length {k} is 0)"
SerError quadratic_row_without_entries(std::uint64_t position);
/// "decoding failed: expression message holds {n} quadratic neighbours and {m} coefficients but its rows hold {k}
/// entries"
SerError quadratic_entries_mismatch(std::uint64_t neighbours, std::uint64_t coefficients, std::uint64_t entries);
/// "decoding failed: expression message holds {n} values of higher-order lists but no higher-order terms"
SerError higher_order_lists_without_terms(std::uint64_t values);
/// "decoding failed: model message refers to variable slot {i} but its environment has {n} slots"
SerError slot_out_of_range(std::uint64_t index, std::uint64_t slots);
/// "compression failed: '{the compressor's text}'"
SerError compression_failed(std::string_view library_text);
/// The decompressor's own text.
SerError decompression_failed(std::string_view library_text);
/// "incomplete frame"
SerError incomplete_frame();
/// "decoding failed: num_samples {n} exceeds what a message of {len} bytes can hold"
SerError num_samples_beyond_message(std::uint64_t num_samples, std::uint64_t message_size);
/// "decoding failed: solution message holds {n} elements of {field} but uses {m}"
SerError unused_solution_list(std::string_view field, std::uint64_t holds, std::uint64_t uses);
/// "Binary variable '{name}' holds {value} in row {row}; only 0 and 1 can be encoded"
SerError binary_not_encodable(std::string_view name, std::uint8_t value, std::uint64_t row);
/// "Spin variable '{name}' holds {value} in row {row}; only -1 and 1 can be encoded"
SerError spin_not_encodable(std::string_view name, std::int8_t value, std::uint64_t row);
/// internal_panic: "a timing before the UNIX epoch cannot be stored"
SerError timing_before_epoch();
/// internal_panic: the text of a fatal error found as a value by a checked
/// read of the solution record (core/solution/solution_error.hpp).
SerError solution_panic(std::string text);
/// interrupted: the text of every interrupt (core/util/interrupt.hpp), never shown.
SerError interrupted();
/// payload_too_large: "the payload would take {size} bytes, more than the {limit} bytes that encoding
/// and hashing take on"
SerError payload_too_large(std::uint64_t size, std::uint64_t limit);

}  // namespace ser_error
}  // namespace orvane::ser
