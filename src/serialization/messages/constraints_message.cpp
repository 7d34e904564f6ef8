#include "serialization/messages/constraints_message.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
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

namespace {

/// How many constraints the four lists of a message hold together (the
/// length of the shortest, `lhsides` left-hand sides held elsewhere counted
/// first), or nothing when it does not read so far. O(n)
/// in the input, the values of the packed lists counted, not read.
std::optional<std::size_t> stored_count(wire::Input input, std::size_t lhsides) {
    using F = ConstraintsField;
    std::size_t rhsides = 0, comparators = 0, names = 0;
    wire::Reader<F> r(input);
    while (r.next()) {
        // A packed record of doubles holds a value per 8 bytes, one of
        // varints a value per byte below 0x80; a single value is one.
        ByteView packed;
        const bool is_packed = r.wire_type() == wire::WireType::length_delimited;
        if (is_packed && (r.tag() == F::rhsides || r.tag() == F::comparators)) r.bytes(packed);
        else r.skip();
        switch (r.tag()) {
            case F::lhsides: ++lhsides; break;
            case F::names: ++names; break;
            case F::rhsides: rhsides += is_packed ? packed.size() / 8 : 1; break;
            case F::comparators:
                comparators += is_packed ? static_cast<std::size_t>(std::ranges::count_if(
                                               packed, [](std::uint8_t b) { return b < 0x80; }))
                                         : 1;
                break;
            default: break;
        }
    }
    if (r.failed()) return std::nullopt;
    return std::min({lhsides, rhsides, comparators, names});
}

}  // namespace

template <class Data>
std::expected<BasicSerConstraints<Data>, wire::DecodeError> BasicSerConstraints<Data>::decode(
    wire::Input input, std::size_t lhsides_apart) {
    using F = ConstraintsField;
    // Left-hand sides and names past the shortest list are read (and
    // checked) but not kept: no constraint uses them.
    const std::size_t used = stored_count(input, lhsides_apart).value_or(SIZE_MAX);
    BasicSerConstraints m;
    wire::Reader<F> r(input);
    while (r.next()) {
        ByteView unused;
        switch (r.tag()) {
            case F::lhsides:
                if (lhsides_apart + m.lhsides.size() < used) r.repeated_bytes(m.lhsides);
                else r.bytes(unused);
                break;
            case F::rhsides: r.repeated_double(m.rhsides); break;
            case F::comparators: r.repeated_uint32(m.comparators); break;
            case F::names: r.repeated_string(m.names, 0, used); break;
            default: r.skip(); break;
        }
    }
    return r.finish(std::move(m));
}

template struct BasicSerConstraints<Bytes>;
template struct BasicSerConstraints<ByteView>;

}  // namespace orvane::ser
