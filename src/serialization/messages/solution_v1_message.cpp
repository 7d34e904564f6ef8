#include "serialization/messages/solution_v1_message.hpp"

#include <utility>

#include "serialization/wire/reader.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

Bytes SerSolutionV1::encode() const {
    using F = SolutionV1Field;
    return wire::encode_message([&](auto& w) {
        w.uint64(F::num_samples, num_samples);
        w.repeated_string(F::variable_names, variable_names);
        w.string(F::sense, sense);
        w.optional_bytes(F::timing, timing);
        w.bytes(F::sample_types, sample_types);
        w.bytes(F::bins, bins);
        w.uint64(F::n_bins, n_bins);
        w.bytes(F::spins, spins);
        w.uint64(F::n_spins, n_spins);
        w.packed_int64(F::ints, ints);
        w.packed_double(F::reals, reals);
        w.packed_uint64(F::counts, counts);
        w.packed_double(F::obj_values, obj_values);
        w.packed_double(F::raw_energies, raw_energies);
        w.optional_uint64(F::best_sample_idx, best_sample_idx);
        w.bytes(F::constraints, constraints);
        w.uint64(F::n_constraints, n_constraints);
        w.bytes(F::variable_bounds, variable_bounds);
        w.uint64(F::n_variable_bounds, n_variable_bounds);
    });
}

std::expected<SerSolutionV1, wire::DecodeError> SerSolutionV1::decode(wire::Input input) {
    using F = SolutionV1Field;
    SerSolutionV1 m;
    wire::Reader<F> r(input);
    while (r.next()) {
        switch (r.tag()) {
            case F::num_samples: r.uint64(m.num_samples); break;
            case F::variable_names: r.repeated_string(m.variable_names); break;
            case F::sense: r.string(m.sense); break;
            case F::timing: r.bytes(m.timing); break;
            case F::sample_types: r.bytes(m.sample_types); break;
            case F::bins: r.bytes(m.bins); break;
            case F::n_bins: r.uint64(m.n_bins); break;
            case F::spins: r.bytes(m.spins); break;
            case F::n_spins: r.uint64(m.n_spins); break;
            case F::ints: r.repeated_int64(m.ints); break;
            case F::reals: r.repeated_double(m.reals); break;
            case F::counts: r.repeated_uint64(m.counts); break;
            case F::obj_values: r.repeated_double(m.obj_values); break;
            case F::raw_energies: r.repeated_double(m.raw_energies); break;
            case F::best_sample_idx: r.uint64(m.best_sample_idx); break;
            case F::constraints: r.bytes(m.constraints); break;
            case F::n_constraints: r.uint64(m.n_constraints); break;
            case F::variable_bounds: r.bytes(m.variable_bounds); break;
            case F::n_variable_bounds: r.uint64(m.n_variable_bounds); break;
            default: r.skip(); break;  // field 15 too: it is not part of the message
        }
    }
    return r.finish(std::move(m));
}

}  // namespace orvane::ser
