// SerSolution, layout 0: the older solution payload, read and never written.
//
// Every value is stored in full and row by row: the type code at position p
// of a row picks the list (bins, spins, ints, reals) whose next value belongs
// there. Objective values and raw energies carry presence flags; constraint
// and bound flags come as one OptBoolVec per row; the sense may be missing.
// The struct is plain data: whether the lists agree is the conversion's
// business (convert/solution_v0.hpp). See proto/solution_v0.proto.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serialization/bytes.hpp"
#include "serialization/messages/model_message.hpp"
#include "serialization/ser_error.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/reader.hpp"

namespace orvane::ser {

enum class BoolVecField : std::uint32_t { values = 1 };
constexpr std::string_view message_name(BoolVecField) { return "BoolVec"; }
constexpr std::string_view field_name(BoolVecField f) {
    switch (f) {
        case BoolVecField::values: return "values";
    }
    return "?";
}

enum class OptBoolVecField : std::uint32_t { vector = 1 };
constexpr std::string_view message_name(OptBoolVecField) { return "OptBoolVec"; }
constexpr std::string_view field_name(OptBoolVecField f) {
    switch (f) {
        case OptBoolVecField::vector: return "vector";
    }
    return "?";
}

enum class SolutionV0Field : std::uint32_t {
    num_samples = 1,
    sample_len = 2,
    sample_types = 3,
    bins = 4,
    spins = 5,
    ints = 6,
    reals = 7,
    counts = 8,
    obj_values = 9,
    has_obj_value = 10,
    raw_energies = 11,
    has_raw_energy = 12,
    best_sample_idx = 13,
    timing = 14,
    variable_names = 15,
    constraints = 16,
    variable_bounds = 17,
    sense = 18,
};
constexpr std::string_view message_name(SolutionV0Field) { return "SerSolution"; }
constexpr std::string_view field_name(SolutionV0Field f) {
    switch (f) {
        case SolutionV0Field::num_samples: return "num_samples";
        case SolutionV0Field::sample_len: return "sample_len";
        case SolutionV0Field::sample_types: return "sample_types";
        case SolutionV0Field::bins: return "bins";
        case SolutionV0Field::spins: return "spins";
        case SolutionV0Field::ints: return "ints";
        case SolutionV0Field::reals: return "reals";
        case SolutionV0Field::counts: return "counts";
        case SolutionV0Field::obj_values: return "obj_values";
        case SolutionV0Field::has_obj_value: return "has_obj_value";
        case SolutionV0Field::raw_energies: return "raw_energies";
        case SolutionV0Field::has_raw_energy: return "has_raw_energy";
        case SolutionV0Field::best_sample_idx: return "best_sample_idx";
        case SolutionV0Field::timing: return "timing";
        case SolutionV0Field::variable_names: return "variable_names";
        case SolutionV0Field::constraints: return "constraints";
        case SolutionV0Field::variable_bounds: return "variable_bounds";
        case SolutionV0Field::sense: return "sense";
    }
    return "?";
}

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
    /// The lists counted in `seen`.
    struct Lists {
        enum Id : std::size_t {
            bins, spins, ints, reals, counts, obj_values, has_obj_value, raw_energies, has_raw_energy, names,
            constraints, variable_bounds, list_count,
        };
    };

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
    std::uint64_t seen[Lists::list_count] = {};
    std::uint64_t size = 0;  ///< bytes of the message
    bool complete = true;    ///< whether it holds every element its lists use
};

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
