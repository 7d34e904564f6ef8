#include "serialization/messages/solution_v1_message.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "serialization/wire/reader.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

template <class Ints, class Reals>
Bytes BasicSerSolutionV1<Ints, Reals>::encode() const {
    return wire::encode_message([&](auto& w) { write_solution_v1_fields(w, *this); });
}

template <class Ints, class Reals>
std::expected<BasicSerSolutionV1<Ints, Reals>, wire::DecodeError> BasicSerSolutionV1<Ints, Reals>::decode(
    wire::Input input) {
    using F = SolutionV1Field;
    BasicSerSolutionV1 m;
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
            case F::ints:
                // Written after the row count: the values go straight into columns of that size.
                if constexpr (std::is_same_v<Ints, wire::PackedView<std::int64_t>>)
                    r.repeated_int64(m.ints, static_cast<std::size_t>(std::min<std::uint64_t>(m.num_samples, SIZE_MAX)));
                else
                    r.repeated_int64(m.ints);
                break;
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

template struct BasicSerSolutionV1<std::vector<std::int64_t>, std::vector<double>>;

// Views are only read.
template std::expected<SerSolutionV1View, wire::DecodeError> SerSolutionV1View::decode(wire::Input input);

}  // namespace orvane::ser
