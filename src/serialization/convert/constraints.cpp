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
#include "serialization/read/blob_read.hpp"
#include "serialization/read/bounded_sinks.hpp"

namespace orvane::ser {

namespace {

constexpr ListIndex sides_list = ConstraintsField::lhsides;

/// How many times the margin's base the left-hand sides of a payload held
/// whole may hold, rebuilt as they arrive, before the others stay where
/// their records lie: passing over a record to come back to it later costs
/// a wait on memory for each one, and most models' sides fit.
constexpr std::uint64_t kRebuiltAheadPerBase = 3;

/// The left-hand sides of a collection as their records end: those rebuilt
/// as they arrived, then, in a payload held whole, those kept where their
/// records lie, to be rebuilt once they are known to be used.
struct LeftHandSides {
    std::vector<Outcome<ExpressionBox>> rebuilt;
    std::vector<wire::RecordPlace> in_place;
    /// What the sides rebuilt as they arrived hold.
    std::uint64_t rebuilt_bytes = 0;
    /// The first one that failed or came out incomplete: none after it is kept.
    std::optional<std::uint64_t> stopped_at;
    bool stopped_by_failure = false;
};

/// Reads the left-hand side in the current field of `r` (as far as the
/// other lists go, `justified` are used): kept while the lists justify it or
/// the margin pays for what it holds, else read only for the lists it holds,
/// which a second pass may need, and counted. In a payload held whole, once
/// the sides rebuilt as they arrived hold kRebuiltAheadPerBase times the
/// margin's base, a side stays where its record lies instead, costing its
/// place until it is used.
void read_left_hand_side(wire::Reader<ConstraintsField>& r, DecodePass& pass, const EnvHandle& env,
                         HeldLists& lists, std::uint64_t justified, LeftHandSides& sides) {
    if (sides.stopped_at && sides.stopped_by_failure) {
        // Nothing after a side that fails is used: only counted.
        lists.left_out(sides_list, 1);
        return r.own_message<ExpressionField>([](wire::Reader<ExpressionField>&) {});
    }
    const bool in_place = r.views_stay() && sides.rebuilt_bytes >= kRebuiltAheadPerBase * pass.base_margin();
    if (in_place && !sides.stopped_at && lists.may_hold(sides_list, justified, sizeof(wire::RecordPlace))) {
        if (const std::optional<wire::RecordPlace> place = r.hold_record()) {
            sides.in_place.push_back(*place);
            lists.held(sides_list, 1, justified, sizeof(wire::RecordPlace));
        }
        return;
    }
    r.own_message<ExpressionField>([&](wire::Reader<ExpressionField>& inner) {
        if (in_place || sides.stopped_at || !lists.may_hold(sides_list, justified, held_bytes_of_nothing)) {
            // A side in a record with a margin of its own is read alike in
            // any pass; a larger one notes how far its lists are used.
            if (inner.record_length() > pass.local_record()) {
                ExpressionRead unkept;
                read_expression_message(inner, pass, unkept);
            }
            return lists.left_out(sides_list, 1);
        }
        Outcome<ExpressionBox> side = read_expression(inner, pass, env);
        const std::uint64_t cost = side.has_value() ? held_bytes(*side.value()) : held_bytes_of_nothing;
        if (!lists.may_hold(sides_list, justified, cost)) return lists.left_out(sides_list, 1);
        if (!side.has_value()) {
            sides.stopped_at = sides.rebuilt.size();
            sides.stopped_by_failure = !side.is_incomplete();
        }
        sides.rebuilt.push_back(std::move(side));
        sides.rebuilt_bytes += cost;
        lists.held(sides_list, 1, justified, cost);
    });
}

/// Rebuilds the sides kept where their records lie, up to the first `n`
/// sides, as they would have been rebuilt as they arrived, up to the first
/// that fails (those that come out incomplete are read for what a second
/// pass needs). The failure of a reader that ends every reader, if one does.
std::optional<SerError> rebuild_in_place(const wire::ReaderCore& r, DecodePass& pass, const EnvHandle& env,
                                         LeftHandSides& sides, std::uint64_t n) {
    // Sides are kept in place only after every side rebuilt as it arrived came out whole.
    for (const wire::RecordPlace& place : sides.in_place) {
        if (sides.rebuilt.size() >= n) break;
        wire::Reader<ExpressionField> inner(r, place);
        sides.rebuilt.push_back(read_expression(inner, pass, env));
        if (inner.failed() && inner.error().ends_all()) return ser_error::from_wire(inner.error());
        const Outcome<ExpressionBox>& outcome = sides.rebuilt.back();
        if (!outcome.has_value() && !outcome.is_incomplete()) break;
    }
    return std::nullopt;
}

/// The fields of a collection into `sides` and `m`, held as far as `lists` allows.
void read_fields(wire::Reader<ConstraintsField>& r, DecodePass& pass, const EnvHandle& env, HeldLists& lists,
                 LeftHandSides& sides, ConstraintLists& m) {
    using F = ConstraintsField;
    const auto bound = [&](F list) { return constraints_bound(list, ListCounts(lists, false)); };
    while (r.next()) {
        switch (r.tag()) {
            case F::lhsides: read_left_hand_side(r, pass, env, lists, bound(F::lhsides), sides); break;
            case F::rhsides: {
                BoundedDoubles sink{lists, F::rhsides, bound(F::rhsides), m.rhsides};
                r.doubles(sink);
                break;
            }
            case F::comparators: {
                BoundedVarints<std::uint32_t, wire::AsU32> sink{lists, F::comparators, bound(F::comparators),
                                                                m.comparators};
                r.varints(sink);
                break;
            }
            case F::names: {
                BoundedTexts sink{lists, F::names, bound(F::names), m.names};
                r.strings(sink);
                break;
            }
        }
    }
}

/// The collection of `count` constraints of the lists read: each left-hand
/// side's outcome, comparator and name in list order, the first failure
/// ending it. Panics as constraints.hpp says.
std::expected<Constraints, SerError> assemble(std::vector<Outcome<ExpressionBox>>& lhs, const ConstraintLists& m,
                                              std::size_t count) {
    std::vector<Constraint> list;
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::expected<ExpressionBox, SerError> side = std::move(lhs[i]).settle();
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
    // Left-hand sides may hold far more than their records: a collection
    // draws on the pass's margin whatever the size of its record.
    HeldLists lists(pass, r.offset(), std::nullopt);
    ConstraintLists m;
    LeftHandSides sides;
    read_fields(r, pass, env, lists, sides, m);
    if (r.failed()) return ser_error::from_wire(r.error());

    // The collection takes as many constraints as its shortest list holds,
    // none past a left-hand side that fails.
    const std::uint64_t count = std::min({lists.seen(sides_list), lists.seen(F::rhsides), lists.seen(F::comparators),
                                          lists.seen(F::names)});
    const ListLimits used = limits_of<F>([&](F list) { return constraints_bound(list, ListCounts(lists, true)); });
    const std::uint64_t used_sides =
        sides.stopped_at && sides.stopped_by_failure ? std::min(count, *sides.stopped_at + 1) : count;
    ListLimits limits = used;
    limits[sides_list] = std::min(used_sides, used[sides_list]);
    if (auto failure = rebuild_in_place(r, pass, env, sides, used_sides)) return std::move(*failure);
    if (!lists.holds(limits)) return Outcome<Constraints>::incomplete();
    for (std::uint64_t i = 0; i < used_sides; ++i) {
        const Outcome<ExpressionBox>& side = sides.rebuilt[static_cast<std::size_t>(i)];
        if (side.is_incomplete()) return Outcome<Constraints>::incomplete();
        if (!side.has_value()) break;
    }
    return converted([&] { return assemble(sides.rebuilt, m, static_cast<std::size_t>(count)); });
}

std::expected<Constraints, SerError> decode_constraints_blob(ByteView blob, const EnvHandle& env,
                                                             const DecodeTuning& tuning) {
    return read_blob<Constraints>(blob, [&](wire::Source& source, DecodePass& pass, EnvelopeVersion) {
        wire::Reader<ConstraintsField> r(source);
        return read_constraints(r, pass, env);
    }, tuning);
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
