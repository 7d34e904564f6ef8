#include "serialization/messages/environment_message.hpp"

#include <utility>

#include "serialization/wire/reader.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

template <class Text>
Bytes BasicSerEnvironment<Text>::encode() const {
    using F = EnvironmentField;
    return wire::encode_message([&](auto& w) {
        w.uint32(F::varcount, varcount);
        w.packed_uint32(F::binary, binary);
        w.packed_uint32(F::spin, spin);
        w.packed_uint32(F::integer, integer.ids);
        w.packed_uint32(F::real, real.ids);
        w.repeated_string(F::binary_names, binary_names);
        w.repeated_string(F::spin_names, spin_names);
        w.repeated_string(F::integer_names, integer.names);
        w.repeated_string(F::real_names, real.names);
        w.packed_bool(F::integer_bounds_bounded_lower, integer.lower_is_set);
        w.packed_bool(F::integer_bounds_bounded_upper, integer.upper_is_set);
        w.packed_double(F::integer_bounds_lower, integer.lower);
        w.packed_double(F::integer_bounds_upper, integer.upper);
        w.packed_bool(F::real_bounds_bounded_lower, real.lower_is_set);
        w.packed_bool(F::real_bounds_bounded_upper, real.upper_is_set);
        w.packed_double(F::real_bounds_lower, real.lower);
        w.packed_double(F::real_bounds_upper, real.upper);
        w.uint64(F::variables_len, variables_len);
        w.packed_uint32(F::ghosts, ghosts);
    });
}

template <class Text>
std::expected<BasicSerEnvironment<Text>, wire::DecodeError> BasicSerEnvironment<Text>::decode(wire::Input input) {
    using F = EnvironmentField;
    BasicSerEnvironment m;
    wire::Reader<F> r(input);
    while (r.next()) {
        switch (r.tag()) {
            case F::varcount: r.uint32(m.varcount); break;
            case F::binary: r.repeated_uint32(m.binary); break;
            case F::spin: r.repeated_uint32(m.spin); break;
            case F::integer: r.repeated_uint32(m.integer.ids); break;
            case F::real: r.repeated_uint32(m.real.ids); break;
            // one name per id: the ids, written first, tell how many to expect
            case F::binary_names: r.repeated_string(m.binary_names, m.binary.size()); break;
            case F::spin_names: r.repeated_string(m.spin_names, m.spin.size()); break;
            case F::integer_names: r.repeated_string(m.integer.names, m.integer.ids.size()); break;
            case F::real_names: r.repeated_string(m.real.names, m.real.ids.size()); break;
            case F::integer_bounds_bounded_lower: r.repeated_bool(m.integer.lower_is_set); break;
            case F::integer_bounds_bounded_upper: r.repeated_bool(m.integer.upper_is_set); break;
            case F::integer_bounds_lower: r.repeated_double(m.integer.lower); break;
            case F::integer_bounds_upper: r.repeated_double(m.integer.upper); break;
            case F::real_bounds_bounded_lower: r.repeated_bool(m.real.lower_is_set); break;
            case F::real_bounds_bounded_upper: r.repeated_bool(m.real.upper_is_set); break;
            case F::real_bounds_lower: r.repeated_double(m.real.lower); break;
            case F::real_bounds_upper: r.repeated_double(m.real.upper); break;
            case F::variables_len: r.uint64(m.variables_len); break;
            case F::ghosts: r.repeated_uint32(m.ghosts); break;
            default: r.skip(); break;  // field 1 too: it is not part of the message
        }
    }
    return r.finish(std::move(m));
}

template struct BasicSerEnvironment<std::string>;
template struct BasicSerEnvironment<std::string_view>;

}  // namespace orvane::ser
