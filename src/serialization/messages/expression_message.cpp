#include "serialization/messages/expression_message.hpp"

#include "serialization/wire/reader.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

template <class Flags, class Values>
Bytes BasicSerExpression<Flags, Values>::encode() const
    requires std::same_as<Values, std::vector<double>>
{
    using F = ExpressionField;
    return wire::encode_message([&](auto& w) {
        w.uint32(F::num_variables, num_variables);
        w.packed_bool(F::active, active);
        w.real(F::offset, offset);
        w.packed_double(F::linear, linear);
        w.uint32(F::quad_size, quad_size);
        w.packed_uint32(F::quad_neighborhood_indices, quad_neighborhood_indices);
        w.packed_uint32(F::quad_neighborhoods, quad_neighborhoods);
        w.packed_double(F::quad_neighborhoods_values, quad_neighborhoods_values);
        w.packed_uint32(F::quad_neighborhoods_len, quad_neighborhoods_len);
        w.uint32(F::ho_size, ho_size);
        w.packed_double(F::ho_values, ho_values);
        w.packed_uint32(F::ho_indices, ho_indices);
        w.packed_uint32(F::ho_lens, ho_lens);
    });
}

template <class Flags, class Values>
std::expected<BasicSerExpression<Flags, Values>, wire::DecodeError> BasicSerExpression<Flags, Values>::decode(
    wire::Input input) {
    using F = ExpressionField;
    BasicSerExpression m;
    wire::Reader<F> r(input);
    while (r.next()) {
        switch (r.tag()) {
            case F::num_variables: r.uint32(m.num_variables); break;
            case F::active: r.repeated_bool(m.active); break;
            case F::offset: r.real(m.offset); break;
            case F::linear: r.repeated_double(m.linear); break;
            case F::quad_size: r.uint32(m.quad_size); break;
            case F::quad_neighborhood_indices: r.repeated_uint32(m.quad_neighborhood_indices); break;
            case F::quad_neighborhoods: r.repeated_uint32(m.quad_neighborhoods); break;
            case F::quad_neighborhoods_values: r.repeated_double(m.quad_neighborhoods_values); break;
            case F::quad_neighborhoods_len: r.repeated_uint32(m.quad_neighborhoods_len); break;
            case F::ho_size: r.uint32(m.ho_size); break;
            case F::ho_values: r.repeated_double(m.ho_values); break;
            case F::ho_indices: r.repeated_uint32(m.ho_indices); break;
            case F::ho_lens: r.repeated_uint32(m.ho_lens); break;
            default: r.skip(); break;
        }
    }
    return r.finish(std::move(m));
}

template struct BasicSerExpression<std::vector<std::uint8_t>, std::vector<double>>;
template struct BasicSerExpression<SetFlags, wire::PackedView<double>>;

}  // namespace orvane::ser
