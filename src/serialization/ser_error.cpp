/*
 * Turns a failure found elsewhere into a SerError value that is returned, not thrown, so the
 * caller decides when and how it is reported. Each function fixes the kind and composes the whole
 * message at once from the numbers or names it is given. Errors about a message's contents go
 * through decoding_failed, which adds the common prefix; those about compression, frames,
 * unencodable values, interrupts, size limits and internal panics build the SerError directly and
 * carry no such prefix. Nothing is shared between calls and no order is needed. SerError's
 * equality compares the text too, so rewording a message changes which errors compare equal.
 */
#include "serialization/ser_error.hpp"

#include <utility>

#include "core/util/interrupt.hpp"

namespace orvane::ser::ser_error {
namespace {

// from_wire turns a wire kind into a SerErrc by a plain cast, which holds only while both enums
// number the shared kinds alike. This pins the last shared kind and the length of the wire list: a
// kind added to one enum alone stops the build. The order of the kinds before it is not compared
// here, so it must be kept by hand.
static_assert(static_cast<int>(SerErrc::interrupted) == static_cast<int>(wire::DecodeErr::interrupted) &&
                  static_cast<int>(wire::DecodeErr::count_) == static_cast<int>(SerErrc::interrupted) + 1,
              "the wire reader's kinds open the list, in their order");

// The path is left empty, as only from_wire has enclosing fields to report. `detail` is copied
// into the new string, so callers may pass a view of a local or temporary string. The cold
// attribute tells the compiler that calls are rare, which keeps the failure branches out of the
// hot path.
[[gnu::cold]] SerError decoding_failed(SerErrc kind, std::string_view detail) {
    std::string text = "decoding failed: ";
    text += detail;
    return SerError{kind, std::move(text), {}};
}

// Slot ids and row numbers of 32 bits widen to 64 here without loss. Signed values must not come
// this way: they would wrap to huge numbers.
std::string number(std::uint64_t n) { return std::to_string(n); }

}  // namespace

SerError from_wire(const wire::DecodeError& e) {
    // The cast relies on the static_assert above. The path is filled in afterwards, because
    // decoding_failed leaves it empty.
    SerError out = decoding_failed(static_cast<SerErrc>(e.kind()), e.text());
    out.path = e.path();
    return out;
}

SerError interrupted() { return SerError{SerErrc::interrupted, kInterruptedText, {}}; }

// The text does not repeat the sense that was read, so the kind is what tells this refusal from
// others.
SerError unknown_sense() { return decoding_failed(SerErrc::unknown_sense, "Matching variant not found"); }

SerError refused_constraint_name(std::string_view reason) {
    return decoding_failed(SerErrc::refused_constraint_name, reason);
}

// Like the other mismatch errors, it takes counts of one type, so swapped arguments compile and
// give a false message. For example, (5, 3) reads "environment slot count 5 differs from the
// number of slots described (3)".
SerError slot_count_mismatch(std::uint64_t declared, std::uint64_t described) {
    return decoding_failed(SerErrc::slot_count_mismatch, "environment slot count " + number(declared) +
                                                             " differs from the number of slots described (" +
                                                             number(described) + ")");
}

SerError slot_described_twice(std::uint32_t id) {
    return decoding_failed(SerErrc::slot_described_twice, "environment message describes slot " + number(id) + " twice");
}

SerError name_given_twice(std::string_view name) {
    // Built by appending, since `name` is a string_view, which operator+ does not join to a
    // std::string before C++26.
    std::string detail = "environment message gives the name '";
    detail += name;
    detail += "' to two variables";
    return decoding_failed(SerErrc::name_given_twice, detail);
}

SerError linear_flags_mismatch(std::uint64_t values, std::uint64_t flags) {
    return decoding_failed(SerErrc::linear_flags_mismatch, "expression message holds " + number(values) +
                                                               " linear coefficients but " + number(flags) +
                                                               " active flags");
}

SerError active_count_mismatch(std::uint64_t stored, std::uint64_t flagged) {
    return decoding_failed(SerErrc::active_count_mismatch, "expression message counts " + number(stored) +
                                                               " active variables but flags " + number(flagged));
}

SerError quadratic_rows_mismatch(std::uint64_t rows, std::uint64_t slots) {
    return decoding_failed(SerErrc::quadratic_rows_mismatch, "expression message gives " + number(rows) +
                                                                 " quadratic rows for " + number(slots) +
                                                                 " variable slots");
}

namespace {

// Shared by the two entry errors below. `what` ends the sentence right after the space that
// follows the bracket: row 4, neighbour 2 and "below its row" give "... holds a quadratic entry
// (4, 2) below its row".
SerError entry(SerErrc kind, std::uint32_t row, std::uint32_t neighbour, std::string_view what) {
    std::string detail = "expression message holds a quadratic entry (" + number(row) + ", " + number(neighbour) + ") ";
    detail += what;
    return decoding_failed(kind, detail);
}

}  // namespace

SerError quadratic_entry_inactive(std::uint32_t row, std::uint32_t neighbour) {
    return entry(SerErrc::quadratic_entry_inactive, row, neighbour, "on an inactive variable");
}

SerError quadratic_entry_below_row(std::uint32_t row, std::uint32_t neighbour) {
    return entry(SerErrc::quadratic_entry_below_row, row, neighbour, "below its row");
}

// `row` is the one met later and `previous` the one listed before it: (2, 5) reads "lists
// quadratic row 2 after row 5".
SerError quadratic_rows_out_of_order(std::uint32_t row, std::uint32_t previous) {
    return decoding_failed(SerErrc::quadratic_rows_out_of_order,
                           "expression message lists quadratic row " + number(row) + " after row " + number(previous));
}

SerError quadratic_neighbours_out_of_order(std::uint32_t row) {
    return decoding_failed(SerErrc::quadratic_neighbours_out_of_order,
                           "expression message lists the neighbours of quadratic row " + number(row) + " out of order");
}

SerError higher_order_term_without_indices() {
    return decoding_failed(SerErrc::higher_order_term_without_indices,
                           "expression message holds a higher-order term without indices");
}

SerError higher_order_term_on_inactive(std::uint32_t index) {
    return decoding_failed(SerErrc::higher_order_term_on_inactive,
                           "expression message holds a higher-order term on the inactive variable " + number(index));
}

SerError higher_order_degrees_mismatch(std::uint64_t values, std::uint64_t degrees) {
    return decoding_failed(SerErrc::higher_order_degrees_mismatch, "expression message holds " + number(values) +
                                                                       " higher-order coefficients but " +
                                                                       number(degrees) + " term degrees");
}

SerError higher_order_count_mismatch(std::uint64_t stored, std::uint64_t values) {
    return decoding_failed(SerErrc::higher_order_count_mismatch, "expression message counts " + number(stored) +
                                                                     " higher-order terms but holds " + number(values));
}

SerError higher_order_indices_mismatch(std::uint64_t indices, std::uint64_t degree_sum) {
    return decoding_failed(SerErrc::higher_order_indices_mismatch, "expression message holds " + number(indices) +
                                                                       " higher-order indices but its term degrees "
                                                                       "sum to " + number(degree_sum));
}

// The number printed is the position of the length in its list, not the length itself, which is
// the literal 0 in the text: position 3 gives "(row length 3 is 0)".
SerError quadratic_row_without_entries(std::uint64_t position) {
    return decoding_failed(SerErrc::quadratic_row_without_entries, "expression message lists a quadratic row "
                                                                   "without entries (row length " +
                                                                       number(position) + " is 0)");
}

SerError quadratic_lists_without_rows(std::uint64_t values) {
    return decoding_failed(SerErrc::quadratic_lists_without_rows, "expression message holds " + number(values) +
                                                                      " values of quadratic lists but no quadratic rows");
}

SerError quadratic_lengths_mismatch(std::uint64_t rows, std::uint64_t lengths) {
    return decoding_failed(SerErrc::quadratic_lengths_mismatch, "expression message lists " + number(rows) +
                                                                    " quadratic rows but " + number(lengths) +
                                                                    " row lengths");
}

// One error covers both lists, so both sizes are printed beside the expected count and the reader
// can see which one disagrees.
SerError quadratic_entries_mismatch(std::uint64_t neighbours, std::uint64_t coefficients, std::uint64_t entries) {
    return decoding_failed(SerErrc::quadratic_entries_mismatch,
                           "expression message holds " + number(neighbours) + " quadratic neighbours and " +
                               number(coefficients) + " coefficients but its rows hold " + number(entries) +
                               " entries");
}

SerError higher_order_lists_without_terms(std::uint64_t values) {
    return decoding_failed(SerErrc::higher_order_lists_without_terms,
                           "expression message holds " + number(values) +
                               " values of higher-order lists but no higher-order terms");
}

SerError slot_out_of_range(std::uint64_t index, std::uint64_t slots) {
    return decoding_failed(SerErrc::slot_out_of_range, "model message refers to variable slot " + number(index) +
                                                           " but its environment has " + number(slots) + " slots");
}

SerError compression_failed(std::string_view library_text) {
    std::string text = "compression failed: '";
    text += library_text;
    text += '\'';
    return SerError{SerErrc::compression_failed, std::move(text), {}};
}

// The text is passed on unchanged, without a prefix or quotes, unlike compression_failed. It is
// copied, so the error does not depend on the buffer behind the view.
SerError decompression_failed(std::string_view library_text) {
    return SerError{SerErrc::decompression_failed, std::string(library_text), {}};
}

SerError incomplete_frame() { return SerError{SerErrc::incomplete_frame, "incomplete frame", {}}; }

SerError num_samples_beyond_message(std::uint64_t num_samples, std::uint64_t message_size) {
    return decoding_failed(SerErrc::num_samples_beyond_message, "num_samples " + number(num_samples) +
                                                                    " exceeds what a message of " +
                                                                    number(message_size) + " bytes can hold");
}

SerError unused_solution_list(std::string_view field, std::uint64_t holds, std::uint64_t uses) {
    std::string detail = "solution message holds " + number(holds) + " elements of ";
    detail += field;
    detail += " but uses " + number(uses);
    return decoding_failed(SerErrc::unused_solution_list, detail);
}

namespace {

// `value` arrives as text because the callers hold different types, one unsigned and one signed.
// For a Spin variable 's' holding 0 in row 3 the result is "Spin variable 's' holds 0 in row 3;
// only -1 and 1 can be encoded".
SerError not_encodable(std::string_view vtype, std::string_view name, std::string_view value, std::uint64_t row,
                       std::string_view allowed) {
    std::string text(vtype);
    text += " variable '";
    text += name;
    text += "' holds ";
    text += value;
    text += " in row " + number(row) + "; only ";
    text += allowed;
    text += " can be encoded";
    return SerError{SerErrc::value_not_encodable, std::move(text), {}};
}

}  // namespace

// std::to_string promotes the 8-bit value to int and prints its digits, so 2 becomes "2"; appended
// to a string directly, it would be taken as a character code.
SerError binary_not_encodable(std::string_view name, std::uint8_t value, std::uint64_t row) {
    return not_encodable("Binary", name, std::to_string(value), row, "0 and 1");
}

// Uses std::to_string rather than number(), which would turn -3 into 18446744073709551613.
SerError spin_not_encodable(std::string_view name, std::int8_t value, std::uint64_t row) {
    return not_encodable("Spin", name, std::to_string(value), row, "-1 and 1");
}

SerError timing_before_epoch() {
    return SerError{SerErrc::internal_panic, "a timing before the UNIX epoch cannot be stored", {}};
}

// Shares its kind with timing_before_epoch, so only the text tells the two apart. `text` is taken
// by value and moved on, so a caller that moves its string in pays for no copy.
SerError solution_panic(std::string text) { return SerError{SerErrc::internal_panic, std::move(text), {}}; }

// `size` comes first and `limit` second: (12, 10) reads "would take 12 bytes, more than the 10
// bytes ...". The comparison itself is left to the caller.
SerError payload_too_large(std::uint64_t size, std::uint64_t limit) {
    return SerError{SerErrc::payload_too_large,
                    "the payload would take " + std::to_string(size) + " bytes, more than the " +
                        std::to_string(limit) + " bytes that encoding and hashing take on",
                    {}};
}

}  // namespace orvane::ser::ser_error
