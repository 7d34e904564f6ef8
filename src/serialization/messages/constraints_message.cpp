#include "serialization/messages/constraints_message.hpp"

#include <algorithm>
#include <utility>

#include "core/panic.hpp"
#include "serialization/wire/reader.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

Comparator comparator_from_code(std::uint32_t code) {
    switch (code) {
        case 0: return Comparator::Le;
        case 1: return Comparator::Eq;
        case 2: return Comparator::Ge;
        default: panic("undefined comparator '" + std::to_string(code) + "'");
    }
}

template <class Data>
void BasicSerConstraints<Data>::push(Data lhs, double rhs, Comparator comparator,
                                     std::optional<std::string_view> name) {
    lhsides.push_back(std::move(lhs));
    rhsides.push_back(rhs);
    comparators.push_back(comparator_code(comparator));
    names.emplace_back(name.value_or(unnamed_constraint_name));
}

template <class Data>
std::size_t BasicSerConstraints<Data>::count() const noexcept {
    return std::min({lhsides.size(), rhsides.size(), comparators.size(), names.size()});
}

template <class Data>
Bytes BasicSerConstraints<Data>::encode() const {
    using F = ConstraintsField;
    return wire::encode_message([&](auto& w) {
        w.repeated_bytes(F::lhsides, lhsides);
        w.packed_double(F::rhsides, rhsides);
        w.packed_uint32(F::comparators, comparators);
        w.repeated_string(F::names, names);
    });
}

template <class Data>
std::expected<BasicSerConstraints<Data>, wire::DecodeError> BasicSerConstraints<Data>::decode(wire::Input input) {
    using F = ConstraintsField;
    BasicSerConstraints m;
    wire::Reader<F> r(input);
    while (r.next()) {
        switch (r.tag()) {
            case F::lhsides: r.repeated_bytes(m.lhsides); break;
            case F::rhsides: r.repeated_double(m.rhsides); break;
            case F::comparators: r.repeated_uint32(m.comparators); break;
            case F::names: r.repeated_string(m.names); break;
            default: r.skip(); break;
        }
    }
    return r.finish(std::move(m));
}

template struct BasicSerConstraints<Bytes>;
template struct BasicSerConstraints<ByteView>;

}  // namespace orvane::ser
