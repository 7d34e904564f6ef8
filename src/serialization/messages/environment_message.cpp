/*
 * Writes an environment as one message and reads such a message back, limiting the names, flags
 * and bound values it holds by the slot ids that came. While reading, each list's tag picks a
 * small sink over the vector it fills. Slot ids of every type pass one shared duplicate watch, and
 * the vectors they fill feed environment_bound(), which tells the other sinks how much is
 * justified. A repeated id is noted as a contradiction and ends the holding. At the end the same
 * bounds, now final, decide whether everything used was held.
 */
#include "serialization/messages/environment_message.hpp"

#include <utility>

#include <algorithm>
#include <unordered_set>

#include "core/util/reserve_more.hpp"
#include "serialization/read/bounded_sinks.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/wire/reader.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

// Fields go out in ascending number, which also puts the slot ids before their names and flags,
// and the flags before the bound values. A reader of this output therefore knows the full bound of
// each such list when it arrives. Keep that order when adding a field.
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

namespace {

/// The slot ids seen so far, to find one that comes twice. A bitmap as long
/// as at most 8 bytes per id seen (plus 128 KiB); ids beyond it sit in a set
/// until the bitmap reaches them. Amortised O(1) per id.
class SlotWatch {
public:
    /// Whether `id` came before; notes it.
    bool seen_before(std::uint32_t id) {
        ++seen_;
        // Growing comes before the lookup, so that an id is looked for in one place: the bitmap if
        // it is covered, else the set. In the bitmap, id 130 is bit 2 of word 2.
        if (id >= covered() && id < budget()) cover(id);
        if (id < covered()) {
            std::uint64_t& word = bits_[id / 64];
            const std::uint64_t bit = std::uint64_t{1} << (id % 64);
            const bool before = (word & bit) != 0;
            word |= bit;
            return before;
        }
        return !far_.insert(id).second;
    }

private:
    [[nodiscard]] std::uint64_t covered() const noexcept { return 64 * std::uint64_t{bits_.size()}; }
    [[nodiscard]] std::uint64_t budget() const noexcept { return 64 * (8 * seen_ + (std::uint64_t{1} << 17)); }
    void cover(std::uint32_t id) {
        const std::uint64_t words = std::max<std::uint64_t>(id / 64 + 1, 2 * std::uint64_t{bits_.size()});
        // Doubling keeps repeated growth cheap. Neither cap can cut `id` off: the caller checked
        // that it lies below budget(), and the last cap, 2^26 words, has a bit for each 32-bit id.
        bits_.resize(static_cast<std::size_t>(std::min({words, budget() / 64, std::uint64_t{UINT32_MAX} / 64 + 1})), 0);
        // Ids the bitmap now covers must move into it. One left in the set would be missed when it
        // came again, since seen_before() asks the bitmap alone for covered ids.
        std::erase_if(far_, [&](std::uint32_t far) {
            if (far >= covered()) return false;
            bits_[far / 64] |= std::uint64_t{1} << (far % 64);
            return true;
        });
    }

    std::vector<std::uint64_t> bits_;
    std::unordered_set<std::uint32_t> far_;
    std::uint64_t seen_ = 0;
};

/// The slot ids of list `index`: held, each watched, and counted as held
/// (they justify the lists of their type); none once one came twice.
struct SlotIds {
    HeldLists& lists;
    ListIndex index;
    // The watch is shared by the lists of all types and the free slots, so an id filed under
    // Binary and again under `ghosts` is a repeat too.
    std::vector<std::uint32_t>& out;
    SlotWatch& watch;
    std::optional<SerError>& contradiction;

    [[nodiscard]] std::uint64_t room() const noexcept { return contradiction ? 0 : UINT64_MAX; }
    void take(ByteView run, std::size_t n) {
        reserve_more(out, n);
        const std::size_t before = out.size();
        wire::decode_each(run, n, [&](std::uint64_t v) {
            // The cast keeps the low 32 bits: 2^32 + 5 is taken as slot 5 and clashes with an
            // earlier 5.
            const auto id = static_cast<std::uint32_t>(v);
            // The repeat may sit in the middle of a run; the ids after it are still decoded but
            // dropped.
            if (contradiction) return;
            if (watch.seen_before(id)) contradiction = ser_error::slot_described_twice(id);
            else out.push_back(id);
        });
        // Counts what was pushed, not `n`, which is larger when a repeat cut the run short.
        lists.held(index, out.size() - before, UINT64_MAX, 0);
    }
    static constexpr void pass(std::size_t) noexcept {}
};

}  // namespace

std::uint64_t SetFlags::among(const std::vector<std::uint8_t>& flags, std::uint64_t n) noexcept {
    const auto there = static_cast<std::size_t>(std::min<std::uint64_t>(n, flags.size()));
    // Continues where the last call stopped, which is why neither argument may shrink: a flag once
    // counted is not taken back. With flags 1, 0, 1 and n = 5, two are set and two are not there
    // yet, giving 4; once the last two arrive as 0, the result falls to 2. Flags past `n` wait
    // until more ids come.
    for (; counted_ < there; ++counted_) set_ += flags[counted_] != 0 ? 1 : 0;
    return set_ + (n - there);
}

std::uint64_t environment_bound(EnvironmentField list, EnvironmentRead& read) noexcept {
    using F = EnvironmentField;
    const SerEnvironmentView& m = read.message;
    switch (list) {
        case F::varcount:
        case F::variables_len: return 0;
        case F::binary:
        case F::spin:
        case F::integer:
        case F::real:
        case F::ghosts: return UINT64_MAX;
        case F::binary_names: return m.binary.size();
        case F::spin_names: return m.spin.size();
        case F::integer_names:
        case F::integer_bounds_bounded_lower:
        case F::integer_bounds_bounded_upper: return m.integer.ids.size();
        case F::real_names:
        case F::real_bounds_bounded_lower:
        case F::real_bounds_bounded_upper: return m.real.ids.size();
        // Each side has its own running count in `set`, so an index must stay with the same flag
        // list; sharing one between two sides would mix their counts.
        case F::integer_bounds_lower: return read.set[0].among(m.integer.lower_is_set, m.integer.ids.size());
        case F::integer_bounds_upper: return read.set[1].among(m.integer.upper_is_set, m.integer.ids.size());
        case F::real_bounds_lower: return read.set[2].among(m.real.lower_is_set, m.real.ids.size());
        case F::real_bounds_upper: return read.set[3].among(m.real.upper_is_set, m.real.ids.size());
    }
    return 0;
}

void read_environment_message(wire::Reader<EnvironmentField>& r, DecodePass& pass, EnvironmentRead& out) {
    using F = EnvironmentField;
    SerEnvironmentView& m = out.message;
    HeldLists lists(pass, r.offset(), r.record_length());
    // Lives for the whole message, so repeats are found across fields and across several records
    // of one field.
    SlotWatch watch;
    const auto ids = [&](F field, std::vector<std::uint32_t>& list) {
        SlotIds sink{lists, field, list, watch, out.contradiction};
        r.varints(sink);
    };
    // After a contradiction no list justifies anything.
    const auto justified = [&](F field) -> std::uint64_t {
        return out.contradiction ? 0 : environment_bound(field, out);
    };
    const auto names = [&](F field, std::vector<std::string_view>& list) {
        // One name per id: the ids that came say how many to make room for.
        const std::uint64_t bound = justified(field);
        // The test also guards the unsigned subtraction, as the margin can let in more names than
        // there are ids so far.
        if (list.size() < bound) reserve_more(list, bound - list.size());
        BoundedTextViews sink{lists, field, bound, list, out.texts};
        r.strings(sink);
    };
    const auto flags = [&](F field, std::vector<std::uint8_t>& list) {
        // The bound is taken once per sink. It depends on the slot ids, which arrive under other
        // tags, so filling this list does not change it.
        BoundedVarints<std::uint8_t, wire::AsFlag> sink{lists, field, justified(field), list};
        r.varints(sink);
    };
    const auto values = [&](F field, std::vector<double>& list) {
        // Here the bound also depends on the side's flags: values that come before their flags are
        // justified up to one per id.
        BoundedDoubles sink{lists, field, justified(field), list};
        r.doubles(sink);
    };
    while (r.next()) {
        switch (r.tag()) {
            case F::varcount: r.uint32(m.varcount); break;
            case F::binary: ids(F::binary, m.binary); break;
            case F::spin: ids(F::spin, m.spin); break;
            case F::integer: ids(F::integer, m.integer.ids); break;
            case F::real: ids(F::real, m.real.ids); break;
            case F::binary_names: names(F::binary_names, m.binary_names); break;
            case F::spin_names: names(F::spin_names, m.spin_names); break;
            case F::integer_names: names(F::integer_names, m.integer.names); break;
            case F::real_names: names(F::real_names, m.real.names); break;
            case F::integer_bounds_bounded_lower: flags(F::integer_bounds_bounded_lower, m.integer.lower_is_set); break;
            case F::integer_bounds_bounded_upper: flags(F::integer_bounds_bounded_upper, m.integer.upper_is_set); break;
            case F::integer_bounds_lower: values(F::integer_bounds_lower, m.integer.lower); break;
            case F::integer_bounds_upper: values(F::integer_bounds_upper, m.integer.upper); break;
            case F::real_bounds_bounded_lower: flags(F::real_bounds_bounded_lower, m.real.lower_is_set); break;
            case F::real_bounds_bounded_upper: flags(F::real_bounds_bounded_upper, m.real.upper_is_set); break;
            case F::real_bounds_lower: values(F::real_bounds_lower, m.real.lower); break;
            case F::real_bounds_upper: values(F::real_bounds_upper, m.real.upper); break;
            case F::variables_len: r.uint64(m.variables_len); break;
            case F::ghosts: ids(F::ghosts, m.ghosts); break;
        }
    }
    // `complete` is left as it was here, so a caller has to look at the reader's failure and at
    // `contradiction` before relying on it.
    if (r.failed() || out.contradiction) return;
    // The bounds are asked again because a list may have come before the ids or flags that justify
    // it. Names that came ahead of their ids had a bound of 0 and may have been left out past the
    // margin, though the final count of ids uses them.
    out.complete = lists.holds(limits_of<F>([&](F list) { return environment_bound(list, out); }));
}

// encode() is defined in this file and the header declares this instantiation extern, so callers
// of SerEnvironment::encode() link against the one made here.
template struct BasicSerEnvironment<std::string>;

}  // namespace orvane::ser
