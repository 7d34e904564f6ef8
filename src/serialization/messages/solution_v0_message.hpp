// The reader of SerSolution of layout 0 (solution_v0_fields.hpp). What it
// reads is plain data: whether the lists agree is the conversion's business
// (convert/solution_v0.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serialization/bytes.hpp"
#include "serialization/messages/model_message.hpp"
#include "serialization/messages/solution_v0_fields.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/reader.hpp"

namespace orvane::ser {

/// One row of flags.
struct BoolVec {
    std::vector<bool> values;
    friend bool operator==(const BoolVec&, const BoolVec&) = default;
};

/// One row of flags that may be missing; a missing one drops the whole set.
struct OptBoolVec {
    std::optional<BoolVec> vector;
    friend bool operator==(const OptBoolVec&, const OptBoolVec&) = default;
};

/// One solution of layout 0 as read for conversion. Every list is held as
/// far as the rest of the message can use it: the values R per position of
/// their kind below sample_len, the per-row lists and flag rows one per
/// row, the names one per column; `seen` counts every element (of the last
/// occurrence, for a field that reads its last). Of the flag rows, once one
/// without flags is read it is the only row kept (it makes the whole field
/// absent).
struct SolutionV0Read {
    std::uint64_t num_samples = 0;                ///< rows (R)
    std::uint32_t sample_len = 0;                 ///< values per row
    Bytes sample_types;                           ///< per position: 0 Binary, 1 Spin, 2 Integer, 3 Real, 4 removed
    Bytes bins;                                   ///< Binary values, one byte each, row by row
    std::vector<std::int32_t> spins;              ///< Spin values, row by row
    std::vector<std::int64_t> ints;               ///< Integer values, row by row
    std::vector<double> reals;                    ///< Real values, row by row
    std::vector<std::uint64_t> counts;            ///< per row
    std::vector<double> obj_values;               ///< per row
    std::vector<std::uint8_t> has_obj_value;      ///< whether each objective value is present
    std::vector<double> raw_energies;             ///< per row
    std::vector<std::uint8_t> has_raw_energy;     ///< whether each raw energy is present
    std::optional<std::uint64_t> best_sample_idx; ///< the best row
    /// The timing's own message: its fields, or its reader's failure.
    std::optional<std::expected<SerTiming, wire::DecodeError>> timing;
    std::vector<std::string> variable_names;      ///< one per column
    std::vector<OptBoolVec> constraints;          ///< constraint flags, one per row (see above)
    std::vector<OptBoolVec> variable_bounds;      ///< bound flags, likewise
    std::optional<std::string> sense;             ///< "Minimize", "Maximize", "Min" or "Max"
    ListLimits seen{};      ///< elements of each list, by field number
    std::uint64_t size = 0;  ///< bytes of the message
    bool complete = true;    ///< whether it holds every element its lists use
};

/// How far the rest of a layout-0 solution uses list `list` of `m` as read
/// so far (read/held_lists.hpp), given how many positions of each kind
/// (0 to 3) its type codes hold and how many columns (4): the values R per
/// position of their kind (when rows and sample_len take any), the per-row
/// lists and flag rows one per row, the names one per column; the type
/// codes are held whole. O(1).
[[nodiscard]] std::uint64_t solution_v0_bound(SolutionV0Field list, const SolutionV0Read& m,
                                              const std::array<std::uint64_t, 5>& positions) noexcept;

/// What refuses `m` by its counts alone: a row count beyond what a message
/// of its size can carry, then a list that the rest of the message cannot
/// use ("solution message holds {n} elements of {field} but uses {m}"): more
/// values than the positions of their kind below sample_len take, R each;
/// more per-row values or flag rows than rows; more names than columns. O(types).
[[nodiscard]] std::optional<SerError> failure_by_counts(const SolutionV0Read& m);

class DecodePass;

/// Reads a SerSolution of layout 0 from `r` into `out`, a message held whole
/// or streamed, holding what `pass` allows. Failures name the message and
/// field (OptBoolVec.vector or BoolVec.values inside fields 16 and 17; a
/// nested message given twice merges as the format prescribes). O(n) in the
/// input; memory O(what it holds).
void read_solution_v0_message(wire::Reader<SolutionV0Field>& r, DecodePass& pass, SolutionV0Read& out);

}  // namespace orvane::ser
