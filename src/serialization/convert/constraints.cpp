#include "serialization/convert/constraints.hpp"

#include "core/constraint/constraint.hpp"
#include "core/constraint/constraint_name.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "serialization/convert/expression.hpp"
#include "serialization/convert/constraints_writer.hpp"
#include "serialization/envelope.hpp"
#include "serialization/message_blob.hpp"

namespace orvane::ser {

SerConstraints constraints_to_ser(const Constraints& constraints) {
    SerConstraints m;
    m.lhsides.reserve(constraints.size());
    m.rhsides.reserve(constraints.size());
    m.comparators.reserve(constraints.size());
    m.names.reserve(constraints.size());
    constraints.for_each([&](const std::string&, const Constraint& c) {
        m.push(expression_to_ser(*c.lhs).encode(), c.rhs, c.comparator, c.name);
    });
    return m;
}

namespace {

/// The collection of the lists of `m` with `count` left-hand sides, each
/// given by `lhs(i)` (decoded then, or already), in order.
template <class Data, class Lhs>
std::expected<Constraints, SerError> assemble(const BasicSerConstraints<Data>& m, std::size_t count, Lhs&& lhs) {
    count = std::min({count, m.rhsides.size(), m.comparators.size(), m.names.size()});
    std::vector<Constraint> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::expected<ExpressionBox, SerError> side = lhs(i);
        if (!side) return std::unexpected(std::move(side.error()));
        const Comparator comparator = comparator_from_code(m.comparators[i]);
        std::optional<std::string> name;
        if (m.names[i] != unnamed_constraint_name) name = m.names[i];
        if (name) {
            if (auto refused = check_constraint_name(*name))
                return std::unexpected(ser_error::refused_constraint_name(*refused));
        }
        Constraint constraint = Constraint::from_sides(std::move(*side), m.rhsides[i], comparator);
        constraint.name = std::move(name);
        list.push_back(std::move(constraint));
    }
    return Constraints::from_vec(std::move(list));
}

}  // namespace

template <class Data>
std::expected<Constraints, SerError> constraints_from_ser(const BasicSerConstraints<Data>& m, const EnvHandle& env) {
    return assemble(m, m.lhsides.size(), [&](std::size_t i) { return decode_expression(m.lhsides[i], env); });
}

std::expected<Constraints, SerError> constraints_from_ser(std::vector<ExpressionBox> lhsides,
                                                          const SerConstraintsView& rest) {
    return assemble(rest, lhsides.size(),
                    [&](std::size_t i) -> std::expected<ExpressionBox, SerError> { return std::move(lhsides[i]); });
}

template std::expected<Constraints, SerError> constraints_from_ser(const SerConstraints&, const EnvHandle&);
template std::expected<Constraints, SerError> constraints_from_ser(const SerConstraintsView&, const EnvHandle&);

std::expected<Constraints, SerError> decode_constraints(ByteView payload, const EnvHandle& env) {
    auto message = SerConstraintsView::decode(payload);
    if (!message) return std::unexpected(ser_error::from_wire(message.error()));
    return constraints_from_ser(*message, env);
}

std::expected<void, SerError> encode_constraints(const Constraints& constraints, std::optional<bool> compress,
                                               std::optional<std::int32_t> level, BlobOutput& out) {
    return write_message_blob(ConstraintsMessageWriter(constraints, TermOrder::stored), envelope_version_v0,
                              compress, level, out);
}

std::expected<Bytes, SerError> encode_constraints(const Constraints& constraints,
                                                          std::optional<bool> compress,
                                                          std::optional<std::int32_t> level) {
    return blob_bytes([&](BlobOutput& out) { return encode_constraints(constraints, compress, level, out); });
}

}  // namespace orvane::ser
