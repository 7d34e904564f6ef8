/*
 * Translates the errors of reading and writing blobs into Python exceptions. Each error carries a
 * kind, and ser_rows gives the exception class for that kind. raise is the single way through the
 * table, shared by the encode and decode paths of the blob members. A new kind needs a row here
 * before the code builds again.
 */
#include "python/serialization/ser_errors.hpp"

#include "python/module/exceptions.hpp"

namespace py {
namespace {

using orvane::ser::SerErrc;

// DecodeError stands for a message that was unpacked but makes no sense. Trouble with the
// compressed frame around it, decompression_failed or incomplete_frame, is an OSError instead.
// Kinds that do not blame the blob's content have classes of their own, such as Interrupted or
// MemoryError. Changing a class here changes what callers must catch.
constexpr ErrorRow<SerErrc> ser_rows[] = {
    {SerErrc::invalid_varint, Exc::DecodeError},
    {SerErrc::buffer_underflow, Exc::DecodeError},
    {SerErrc::delimited_length_exceeded, Exc::DecodeError},
    {SerErrc::invalid_wire_type, Exc::DecodeError},
    {SerErrc::invalid_key_value, Exc::DecodeError},
    {SerErrc::invalid_wire_type_value, Exc::DecodeError},
    {SerErrc::invalid_tag_value, Exc::DecodeError},
    {SerErrc::recursion_limit_reached, Exc::DecodeError},
    {SerErrc::unexpected_end_group_tag, Exc::DecodeError},
    {SerErrc::invalid_utf8, Exc::DecodeError},
    {SerErrc::source_failed, Exc::DecodeError},
    {SerErrc::interrupted, Exc::Interrupted},
    {SerErrc::unknown_sense, Exc::DecodeError},
    {SerErrc::refused_constraint_name, Exc::DecodeError},
    {SerErrc::slot_count_mismatch, Exc::DecodeError},
    {SerErrc::slot_described_twice, Exc::DecodeError},
    {SerErrc::name_given_twice, Exc::DecodeError},
    {SerErrc::linear_flags_mismatch, Exc::DecodeError},
    {SerErrc::active_count_mismatch, Exc::DecodeError},
    {SerErrc::quadratic_rows_mismatch, Exc::DecodeError},
    {SerErrc::quadratic_entry_inactive, Exc::DecodeError},
    {SerErrc::quadratic_entry_below_row, Exc::DecodeError},
    {SerErrc::quadratic_rows_out_of_order, Exc::DecodeError},
    {SerErrc::quadratic_neighbours_out_of_order, Exc::DecodeError},
    {SerErrc::higher_order_term_without_indices, Exc::DecodeError},
    {SerErrc::higher_order_term_on_inactive, Exc::DecodeError},
    {SerErrc::higher_order_degrees_mismatch, Exc::DecodeError},
    {SerErrc::higher_order_count_mismatch, Exc::DecodeError},
    {SerErrc::higher_order_indices_mismatch, Exc::DecodeError},
    {SerErrc::quadratic_lists_without_rows, Exc::DecodeError},
    {SerErrc::quadratic_lengths_mismatch, Exc::DecodeError},
    {SerErrc::quadratic_row_without_entries, Exc::DecodeError},
    {SerErrc::quadratic_entries_mismatch, Exc::DecodeError},
    {SerErrc::higher_order_lists_without_terms, Exc::DecodeError},
    {SerErrc::slot_out_of_range, Exc::DecodeError},
    {SerErrc::compression_failed, Exc::CompressionError},
    {SerErrc::decompression_failed, Exc::OSError},
    {SerErrc::incomplete_frame, Exc::OSError},
    {SerErrc::num_samples_beyond_message, Exc::DecodeError},
    {SerErrc::unused_solution_list, Exc::DecodeError},
    {SerErrc::value_not_encodable, Exc::ValueError},
    {SerErrc::internal_panic, Exc::InternalPanicError},
    {SerErrc::payload_too_large, Exc::MemoryError},
};
// Checked at compile time, so a kind added in the middle of the enum needs its row at the same
// place, not at the end.
static_assert(rows_follow_kinds(ser_rows), "one row per kind, in enum order");

}  // namespace

// Always returns nullptr, so a function that returns an object can raise and return in one
// statement.
std::nullptr_t raise(const orvane::ser::SerError& e) { return raise_by(ser_rows, e); }

}  // namespace py
