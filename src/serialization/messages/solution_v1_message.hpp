// The reader of SerSolution of layout 1 (solution_v1_fields.hpp). Whether
// the lists it reads agree is the conversion's business
// (convert/solution_v1.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serialization/bytes.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/messages/model_message.hpp"
#include "serialization/messages/solution_v1_fields.hpp"
#include "serialization/read/column_values.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/reader.hpp"

namespace orvane::ser {

/// One solution of layout 1 as read for conversion. Every list is held as
/// far as the rest of the message can use it: the names one per column, the
/// values R per column of their kind, the counts, objective values and
/// energies one per row, the flags n per row; the type codes make the
/// columns. `seen` counts every element (of the last occurrence, for a field
/// that reads its last).
struct SolutionV1Read {
    std::uint64_t num_samples = 0;
    std::vector<std::string> variable_names;
    std::string sense;
    /// The timing's own message: its fields, or its reader's failure.
    std::optional<std::expected<SerTiming, wire::DecodeError>> timing;
    Bytes sample_types;
    std::uint64_t columns_total[5] = {};  ///< columns of each type among all codes (4: codes past 4)
    Bytes bins;
    std::uint64_t n_bins = 0;
    Bytes spins;
    std::uint64_t n_spins = 0;
    ColumnValues<std::int64_t> ints;
    ColumnValues<double> reals;
    std::vector<std::uint64_t> counts;
    std::vector<double> obj_values;
    std::vector<double> raw_energies;
    std::optional<std::uint64_t> best_sample_idx;
    Bytes constraints;
    std::uint64_t n_constraints = 0;
    Bytes variable_bounds;
    std::uint64_t n_variable_bounds = 0;
    ListLimits seen{};      ///< elements of each list, by field number
    std::uint64_t size = 0;  ///< bytes of the message
    bool complete = true;    ///< whether it holds every element its lists use
};

/// How far the rest of a layout-1 solution uses list `list` of `m` as read
/// so far (read/held_lists.hpp): the names one per column (type code), the
/// values R per column of their kind (a bit each in the streams of Binary
/// and Spin values), the counts, objective values and energies one per row,
/// the flags n per row; the type codes are held whole. O(1).
[[nodiscard]] std::uint64_t solution_v1_bound(SolutionV1Field list, const SolutionV1Read& m) noexcept;

class DecodePass;

/// What refuses `m` by its counts alone, first to last: an unknown sense
/// ("Matching variant not found"), a row count beyond what a message of its
/// size can carry, then a list that the rest of the message cannot use:
///   "solution message holds {n} elements of {field} but uses {m}"
/// (more names than columns; more values than the columns of their kind
/// take, R each, or more bytes than their bits; more counts, objective
/// values or energies than rows). Flag bytes past R rows of flags are no
/// failure: the writer leaves them where rows differ in length. O(1).
[[nodiscard]] std::optional<SerError> failure_by_counts(const SolutionV1Read& m);

/// Reads a SerSolution of layout 1 from `r` into `out`, a message held whole
/// or streamed, holding what `pass` allows. Failures name the message and
/// field. O(n) in the input; memory O(what it holds).
void read_solution_v1_message(wire::Reader<SolutionV1Field>& r, DecodePass& pass, SolutionV1Read& out);

}  // namespace orvane::ser
