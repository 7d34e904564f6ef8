// The reader of SerExpression (expression_fields.hpp), which holds its lists
// as far as the rest of the message uses them. It compares the lengths of
// the lists only as far as its bounds and its refusals by counts say; the
// conversion to an expression decides what the rest of a contradiction
// means.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "core/expression/value_change.hpp"
#include "core/variable/varid.hpp"
#include "serialization/bytes.hpp"
#include "serialization/messages/expression_fields.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/reader.hpp"

namespace orvane::ser {

/// One expression as read for conversion. The dense arrays arrive in the
/// sparse form the expression keeps: the set flags as their positions (as
/// far as the variable count justifies), the coefficients of the active
/// slots, and the places where the value of the inactive slots changes.
/// Coefficients that arrive before their flags are held as they are, as far
/// as the margin allows. The other lists are held as far as the lists and
/// counts that bound them justify; each list's `*_seen` count is of all its
/// elements, held or not.
struct ExpressionRead {
    std::uint32_t num_variables = 0;
    double offset = 0.0;
    std::uint64_t flags_seen = 0;              ///< active flags
    std::vector<VarId> set;                    ///< positions below 2^32 of the set flags (held ones)
    std::uint64_t set_seen = 0;                ///< set flags, at any position
    std::uint64_t set_beyond_ids = 0;          ///< set flags at 2^32 or past it (no variable id)
    std::uint64_t values_seen = 0;             ///< linear coefficients
    std::vector<double> values_of_active;      ///< coefficients of the set flags held, in slot order
    std::vector<ValueChange> changes;          ///< where the inactive slots' value changes
    std::uint64_t ahead_from = 0;              ///< the slot of ahead[0]
    std::vector<double> ahead;                 ///< coefficients that came before their flags
    std::size_t next_active = 0;               ///< the set flag that the next coefficient in sparse form may be
    std::uint64_t inactive_bits = 0;           ///< the inactive slots' value so far, as bits

    std::uint32_t quad_size = 0;
    std::vector<std::uint32_t> quad_neighborhood_indices;
    std::vector<std::uint32_t> quad_neighborhoods;
    std::vector<double> quad_neighborhoods_values;
    std::vector<std::uint32_t> quad_neighborhoods_len;
    std::uint64_t quad_lists_seen[4] = {};     ///< elements of fields 6 to 9, once the message is whole
    std::uint64_t entries_listed = 0;          ///< sum of all row lengths
    std::optional<std::uint64_t> empty_row;    ///< the position of the first row length of 0

    std::uint32_t ho_size = 0;
    std::vector<double> ho_values;
    std::vector<std::uint32_t> ho_indices;
    std::vector<std::uint32_t> ho_lens;
    std::uint64_t ho_lists_seen[3] = {};       ///< elements of fields 11 to 13, once the message is whole
    std::uint64_t indices_listed = 0;          ///< sum of all term degrees

    bool complete = true;  ///< whether it holds every element its lists use
};

/// How far the rest of an expression uses list `list`, from the counts it
/// states, its sums and the counts of its lists (read/held_lists.hpp): the
/// set flags one per active variable, the coefficients one per flag, the
/// listed rows and row lengths one each, the entries as far as the row
/// lengths sum (and each entry takes its coefficient, then its neighbour),
/// the term coefficients and degrees one per term, the indices as far as the
/// degrees sum; what the message refuses by its counts it uses none of. O(1).
[[nodiscard]] std::uint64_t expression_bound(ExpressionField list, const ExpressionRead& m,
                                             const ListCounts& counts) noexcept;

/// What refuses a whole expression message by its counts before any
/// quadratic entry is read: the dense arrays, then the counts of the
/// quadratic lists (convert/expression.hpp lists the texts). O(1).
[[nodiscard]] std::optional<SerError> refused_before_entries(const ExpressionRead& m);
/// What refuses it by the counts of its higher-order lists, before any term is read. O(1).
[[nodiscard]] std::optional<SerError> refused_before_terms(const ExpressionRead& m);

/// Reads a SerExpression from `r` into `out`, a message held whole or
/// streamed, holding what `pass` allows. Failures name the message and
/// field. O(n) in the input; memory O(what it holds).
void read_expression_message(wire::Reader<ExpressionField>& r, DecodePass& pass, ExpressionRead& out);

}  // namespace orvane::ser
