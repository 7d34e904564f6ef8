#include "serialization/convert/constraints.hpp"

#include "core/constraint/constraint.hpp"
#include "core/constraint/constraint_name.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "serialization/convert/expression.hpp"
#include "serialization/convert/constraints_writer.hpp"
#include "serialization/convert/left_hand_sides.hpp"
#include "serialization/envelope.hpp"
#include "serialization/message_blob.hpp"
#include "serialization/read/blob_read.hpp"
#include "serialization/read/bounded_sinks.hpp"

namespace orvane::ser {

namespace {

/// How far the left-hand sides of a collection were kept, as their records end.
struct SidesRead {
    LeftHandSides kept;
    /// The first one that failed or came out incomplete: none after it is kept.
    std::optional<std::uint64_t> stopped_at;
    bool stopped_by_failure = false;
};

/// The collection of `count` constraints of the lists read: each left-hand
/// side's outcome, comparator and name in list order, the first failure
/// ending it. Panics as constraints.hpp says.
std::expected<Constraints, SerError> assemble(LeftHandSides& lhs, const ConstraintLists& m, std::size_t count) {
    std::vector<Constraint> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::expected<ExpressionBox, SerError> side = lhs.take_next();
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

Outcome<Constraints> read_constraints(wire::Reader<ConstraintsField>& r, DecodePass& pass, const EnvHandle& env) {
    using F = ConstraintsField;
    using wire::number;
    constexpr std::size_t sides_list = number(F::lhsides);
    HeldLists lists(pass, r.offset(), r.record_length());
    ConstraintLists m;
    SidesRead lhs;
    const auto bound = [&](F list) { return constraints_bound(list, ListCounts(lists, false)); };
    // A side not read is passed over as a record, refused where a side read would be.
    const auto pass_over = [&] { r.own_message<ExpressionField>([](wire::Reader<ExpressionField>&) {}); };
    const auto left_hand_side = [&] {
        if (lhs.stopped_at && lhs.stopped_by_failure) {
            // Nothing after a side that fails is used: only counted.
            lists.left_out(sides_list, 1);
            return pass_over();
        }
        const std::uint64_t justified = bound(F::lhsides);
        // Once the margin runs low, a side whose bytes repeat a recent one is kept as a reference to it.
        std::optional<ByteView> bytes;
        std::optional<std::uint32_t> repeat;
        if (!lhs.stopped_at && lhs.kept.compares(lists.room(sides_list, justified, LeftHandSides::kRebuiltCost))) {
            bytes = r.peek_record(LeftHandSides::kCompared);
            if (bytes) repeat = lhs.kept.repeated(*bytes);
        }
        const std::uint64_t cost = repeat ? lhs.kept.repeat_cost(*repeat) : LeftHandSides::kRebuiltCost;
        const bool keep = !lhs.stopped_at && lists.room(sides_list, justified, cost) != 0;
        if (keep && repeat) {
            lhs.kept.add_repeat(*repeat);
            lists.held(sides_list, 1, justified, cost);
            return pass_over();
        }
        std::optional<Bytes> remembered;
        if (keep && bytes) remembered.emplace(bytes->begin(), bytes->end());
        r.own_message<ExpressionField>([&](wire::Reader<ExpressionField>& inner) {
            if (keep) {
                Outcome<ExpressionBox> side = read_expression(inner, pass, env);
                if (!side.has_value() && !lhs.stopped_at) {
                    lhs.stopped_at = lhs.kept.size();
                    lhs.stopped_by_failure = !side.is_incomplete();
                }
                lhs.kept.add(std::move(side), std::move(remembered));
                lists.held(sides_list, 1, justified, cost);
                return;
            }
            // Read for the lists it holds, which a second pass may need, but not kept.
            ExpressionRead unkept;
            read_expression_message(inner, pass, unkept);
            lists.left_out(sides_list, 1);
        });
    };
    while (r.next()) {
        switch (r.tag()) {
            case F::lhsides: left_hand_side(); break;
            case F::rhsides: {
                BoundedDoubles sink{lists, number(F::rhsides), bound(F::rhsides), m.rhsides};
                r.doubles(sink);
                break;
            }
            case F::comparators: {
                BoundedVarints<std::uint32_t, wire::AsU32> sink{lists, number(F::comparators), bound(F::comparators),
                                                                m.comparators};
                r.varints(sink);
                break;
            }
            case F::names: {
                BoundedTexts sink{lists, number(F::names), bound(F::names), m.names};
                r.strings(sink);
                break;
            }
        }
    }
    if (r.failed()) return ser_error::from_wire(r.error());

    // The collection takes as many constraints as its shortest list holds,
    // none past a left-hand side that fails.
    const std::uint64_t count = std::min({lists.seen(sides_list), lists.seen(number(F::rhsides)),
                                          lists.seen(number(F::comparators)), lists.seen(number(F::names))});
    ListLimits used{};
    for (const F list : {F::rhsides, F::comparators, F::names})
        used[number(list)] = constraints_bound(list, ListCounts(lists, true));
    const std::uint64_t sides = lhs.stopped_at && lhs.stopped_by_failure ? std::min(count, *lhs.stopped_at + 1) : count;
    used[sides_list] = std::min(sides, constraints_bound(F::lhsides, ListCounts(lists, true)));
    if (!lists.holds(used) || !lhs.kept.complete_up_to(sides)) return Outcome<Constraints>::incomplete();
    return converted([&] { return assemble(lhs.kept, m, static_cast<std::size_t>(count)); });
}

std::expected<Constraints, SerError> decode_constraints_blob(ByteView blob, const EnvHandle& env,
                                                             const DecodeTuning& tuning) {
    return read_blob<Constraints>(blob, [&](wire::Source& source, DecodePass& pass, EnvelopeVersion) {
        wire::Reader<ConstraintsField> r(source);
        return read_constraints(r, pass, env);
    }, tuning);
}

std::expected<Constraints, SerError> decode_constraints(ByteView payload, const EnvHandle& env) {
    return read_payload<Constraints>(payload, [&](wire::Source& source, DecodePass& pass) {
        wire::Reader<ConstraintsField> r(source);
        return read_constraints(r, pass, env);
    });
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
