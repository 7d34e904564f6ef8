// SerSolution, layout 1: the payload of every Solution blob written today.
//
// Binary and Spin values travel as bit streams (least significant bit
// first, column after column), Integer and Real values as packed numbers
// column after column, the per-row constraint and bound flags as bit streams
// row after row with the number of flags per row beside them. Feasibility is
// not stored. Field 15 is unused. The struct is plain data: whether the
// lists agree is the conversion's business (convert/solution_v1.hpp). See
// proto/solution_v1.proto.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serialization/bytes.hpp"
#include "serialization/wire/decode_error.hpp"
#include "serialization/wire/input.hpp"

namespace orvane::ser {

enum class SolutionV1Field : std::uint32_t {
    num_samples = 1,
    variable_names = 2,
    sense = 3,
    timing = 4,
    sample_types = 5,
    bins = 6,
    n_bins = 7,
    spins = 8,
    n_spins = 9,
    ints = 10,
    reals = 11,
    counts = 12,
    obj_values = 13,
    raw_energies = 14,
    best_sample_idx = 16,
    constraints = 17,
    n_constraints = 18,
    variable_bounds = 19,
    n_variable_bounds = 20,
};
constexpr std::string_view message_name(SolutionV1Field) { return "SerSolution"; }
constexpr std::string_view field_name(SolutionV1Field f) {
    switch (f) {
        case SolutionV1Field::num_samples: return "num_samples";
        case SolutionV1Field::variable_names: return "variable_names";
        case SolutionV1Field::sense: return "sense";
        case SolutionV1Field::timing: return "timing";
        case SolutionV1Field::sample_types: return "sample_types";
        case SolutionV1Field::bins: return "bins";
        case SolutionV1Field::n_bins: return "n_bins";
        case SolutionV1Field::spins: return "spins";
        case SolutionV1Field::n_spins: return "n_spins";
        case SolutionV1Field::ints: return "ints";
        case SolutionV1Field::reals: return "reals";
        case SolutionV1Field::counts: return "counts";
        case SolutionV1Field::obj_values: return "obj_values";
        case SolutionV1Field::raw_energies: return "raw_energies";
        case SolutionV1Field::best_sample_idx: return "best_sample_idx";
        case SolutionV1Field::constraints: return "constraints";
        case SolutionV1Field::n_constraints: return "n_constraints";
        case SolutionV1Field::variable_bounds: return "variable_bounds";
        case SolutionV1Field::n_variable_bounds: return "n_variable_bounds";
    }
    return "?";
}

/// One solution as stored in layout 1.
struct SerSolutionV1 {
    std::uint64_t num_samples = 0;                ///< rows (R)
    std::vector<std::string> variable_names;      ///< one per column
    std::string sense;                            ///< "Minimize" or "Maximize" when written
    std::optional<Bytes> timing;                  ///< encoded SerTiming; written whenever present
    Bytes sample_types;                           ///< per column: 0 Binary, 1 Spin, 2 Integer, 3 Real
    Bytes bins;                                   ///< bit stream of the Binary columns
    std::uint64_t n_bins = 0;                     ///< Binary columns
    Bytes spins;                                  ///< bit stream of the Spin columns (bit 1 is +1)
    std::uint64_t n_spins = 0;                    ///< Spin columns
    std::vector<std::int64_t> ints;               ///< Integer columns, column after column
    std::vector<double> reals;                    ///< Real columns, column after column
    std::vector<std::uint64_t> counts;            ///< per row
    std::vector<double> obj_values;               ///< per row; empty when absent
    std::vector<double> raw_energies;             ///< per row; empty when absent
    std::optional<std::uint64_t> best_sample_idx; ///< written whenever present, 0 too
    Bytes constraints;                            ///< bit stream of the constraint flags, row after row
    std::uint64_t n_constraints = 0;              ///< flags per row
    Bytes variable_bounds;                        ///< bit stream of the bound flags, row after row
    std::uint64_t n_variable_bounds = 0;          ///< flags per row

    /// The canonical encoding: its size is computed first and the output
    /// allocated once. O(n) in the stored values.
    [[nodiscard]] Bytes encode() const;
    /// Parses a SerSolution of layout 1; failures name the message and
    /// field. Allocates in proportion to the input. O(n) in the input.
    [[nodiscard]] static std::expected<SerSolutionV1, wire::DecodeError> decode(wire::Input input);

    friend bool operator==(const SerSolutionV1&, const SerSolutionV1&) = default;
};

}  // namespace orvane::ser
