/*
 * Turns a constraint collection into its message with one templated routine, used for measuring as
 * well as output. The constructor stores the measured size, and write then walks the collection
 * once per field. Those walks share one order, which alone ties a side, value, code and name
 * together.
 */
#include "serialization/convert/constraints_writer.hpp"

#include <bit>
#include <string_view>

#include "core/constraint/constraint.hpp"
#include "serialization/messages/constraints_fields.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

ConstraintsMessageWriter::ConstraintsMessageWriter(const Constraints& constraints, TermOrder order)
    : constraints_(constraints), order_(order) {
    size_ = wire::message_size(*this);
}

template <class W>
void ConstraintsMessageWriter::write(W& w) const {
    using F = ConstraintsField;
    const std::size_t count = constraints_.size();
    const auto each = [&](auto&& f) { constraints_.for_each([&](const std::string&, const Constraint& c) { f(c); }); };
    each([&](const Constraint& c) {
        // The walk has no early exit, so a stopped writer skips each remaining side here.
        if (w.stopped()) return;
        const ExpressionMessageWriter lhs(*c.lhs, order_);
        w.bytes_record(F::lhsides, lhs.size(), [&](auto& nested) { lhs.write(nested); });
    });
    // The length is announced before the values: 3 constraints give 24 bytes.
    w.packed_record(F::rhsides, 8 * std::uint64_t{count}, [&](auto& sink) {
        each([&](const Constraint& c) { sink.fixed64(std::bit_cast<std::uint64_t>(c.rhs)); });
    });
    // Every code is below 128: one byte each.
    w.packed_record(F::comparators, count, [&](auto& sink) {
        each([&](const Constraint& c) { sink.byte(static_cast<std::uint8_t>(comparator_code(c.comparator))); });
    });
    each([&](const Constraint& c) {
        // Unnamed constraints still take an entry, as a shorter name list would cut the collection
        // read back.
        const std::string_view name = c.name ? std::string_view(*c.name) : unnamed_constraint_name;
        w.repeated_string(F::names, std::span<const std::string_view>(&name, 1));
    });
}

template void ConstraintsMessageWriter::write(wire::SizingWriter&) const;
template void ConstraintsMessageWriter::write(wire::BufferWriter&) const;
template void ConstraintsMessageWriter::write(wire::StreamWriter&) const;

}  // namespace orvane::ser
