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
#include "serialization/wire/packed_view.hpp"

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

/// One solution as stored in layout 1. The Integer and Real values are
/// `Ints` and `Reals`: lists, or wire::PackedView into the input a message
/// was read from.
template <class Ints, class Reals>
struct BasicSerSolutionV1 {
    std::uint64_t num_samples = 0;                ///< rows (R)
    std::vector<std::string> variable_names;      ///< one per column
    std::string sense;                            ///< "Minimize" or "Maximize" when written
    std::optional<Bytes> timing;                  ///< encoded SerTiming; written whenever present
    Bytes sample_types;                           ///< per column: 0 Binary, 1 Spin, 2 Integer, 3 Real
    Bytes bins;                                   ///< bit stream of the Binary columns
    std::uint64_t n_bins = 0;                     ///< Binary columns
    Bytes spins;                                  ///< bit stream of the Spin columns (bit 1 is +1)
    std::uint64_t n_spins = 0;                    ///< Spin columns
    Ints ints;                                    ///< Integer columns, column after column
    Reals reals;                                  ///< Real columns, column after column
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
    [[nodiscard]] static std::expected<BasicSerSolutionV1, wire::DecodeError> decode(wire::Input input);

    friend bool operator==(const BasicSerSolutionV1&, const BasicSerSolutionV1&) = default;
};

/// Writes the fields of a layout-1 message, in their order, from `m`: a
/// SerSolutionV1, or any value with the same members in forms the writer
/// takes (the encoder's view of a solution holds its columns as spans).
template <class W, class M>
void write_solution_v1_fields(W& w, const M& m) {
    using F = SolutionV1Field;
    w.uint64(F::num_samples, m.num_samples);
    w.repeated_string(F::variable_names, m.variable_names);
    w.string(F::sense, m.sense);
    w.optional_bytes(F::timing, m.timing);
    w.bytes(F::sample_types, m.sample_types);
    w.bytes(F::bins, m.bins);
    w.uint64(F::n_bins, m.n_bins);
    w.bytes(F::spins, m.spins);
    w.uint64(F::n_spins, m.n_spins);
    w.packed_int64(F::ints, m.ints);
    w.packed_double(F::reals, m.reals);
    w.packed_uint64(F::counts, m.counts);
    w.packed_double(F::obj_values, m.obj_values);
    w.packed_double(F::raw_energies, m.raw_energies);
    w.optional_uint64(F::best_sample_idx, m.best_sample_idx);
    w.bytes(F::constraints, m.constraints);
    w.uint64(F::n_constraints, m.n_constraints);
    w.bytes(F::variable_bounds, m.variable_bounds);
    w.uint64(F::n_variable_bounds, m.n_variable_bounds);
}

/// A solution message as written or built by hand, owning its values.
using SerSolutionV1 = BasicSerSolutionV1<std::vector<std::int64_t>, std::vector<double>>;
/// A solution message as read, its Integer and Real values viewing the input.
using SerSolutionV1View = BasicSerSolutionV1<wire::PackedView<std::int64_t>, wire::PackedView<double>>;

extern template struct BasicSerSolutionV1<std::vector<std::int64_t>, std::vector<double>>;
extern template std::expected<SerSolutionV1View, wire::DecodeError> SerSolutionV1View::decode(wire::Input input);

}  // namespace orvane::ser
