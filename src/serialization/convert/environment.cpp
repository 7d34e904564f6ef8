#include "serialization/convert/environment.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "core/util/large_buffer.hpp"
#include "serialization/convert/checked.hpp"
#include "serialization/convert/environment_writer.hpp"
#include "serialization/envelope.hpp"
#include "serialization/read/blob_read.hpp"

namespace orvane::ser {
namespace {

/// The lookup hashes of the names of a list, for inserting them in list
/// order with the lookup cell a few names ahead prefetched.
class HashedNames {
public:
    /// Hashes the first `count` names (those a walk reaches without a fatal
    /// error; names past the list hash as 0).
    template <class Text>
    HashedNames(const std::vector<Text>& names, std::size_t count, const Environment::NameLookup& lookup)
        : lookup_(lookup), hashes_(count, 0) {
        const std::size_t n = std::min(count, names.size());
        for (std::size_t i = 0; i < n; ++i) hashes_[i] = Environment::NameLookup::hash_of(names[i]);
    }
    /// The hash of name `i`; prefetches the cell of the name kAhead on.
    [[nodiscard]] std::uint64_t at(std::size_t i) const noexcept {
        if (i + kAhead < hashes_.size()) {
            if (const void* cell = lookup_.home_cell(hashes_[i + kAhead])) __builtin_prefetch(cell);
        }
        return hashes_[i];
    }

private:
    static constexpr std::size_t kAhead = 16;

    const Environment::NameLookup& lookup_;
    std::vector<std::uint64_t> hashes_;
};

/// Walks the lists in the order ghosts, Binary, Spin, Integer, Real, checks
/// every index the way the stored layout defines it (a bad one is a fatal
/// error at once, in that order) and puts each record in its slot, building
/// the lookup of live names on the way. A slot or a name met twice is kept as
/// the first such error, reported after the count check as before.
class SlotCollector {
public:
    SlotCollector(std::uint64_t slot_count, std::vector<VariableRecord>& slots, Environment::NameLookup& lookup)
        : slot_count_(slot_count), slots_(slots), lookup_(lookup), filled_(slots.size(), 0) {}

    void ghosts(const std::vector<std::uint32_t>& ids) {
        for (const std::uint32_t id : ids) {
            check_index(id, slot_count_);
            place(id, VariableRecord::ghost(), 0);
            ghost_vars_.push_back(id);
        }
    }

    template <class Text>
    void fixed(const std::vector<std::uint32_t>& ids, const std::vector<Text>& names, Vtype vtype, Bounds bounds) {
        const HashedNames hashes(names, ids.size(), lookup_);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::uint64_t hash = hashes.at(i);
            const std::string_view name = element(names, i);
            check_index(ids[i], slot_count_);
            place(ids[i], VariableRecord{std::string(name), vtype, bounds}, hash);
        }
    }

    template <class Text>
    void bounded(const BasicSerBoundedVars<Text>& vars, Vtype vtype) {
        const HashedNames hashes(vars.names, vars.ids.size(), lookup_);
        std::size_t next_lower = 0;
        std::size_t next_upper = 0;
        for (std::size_t i = 0; i < vars.ids.size(); ++i) {
            const std::uint64_t hash = hashes.at(i);
            Bounds bounds;
            if (element(vars.lower_is_set, i) != 0) bounds.lower = Bound::some(element(vars.lower, next_lower++));
            if (element(vars.upper_is_set, i) != 0) bounds.upper = Bound::some(element(vars.upper, next_upper++));
            const std::string_view name = element(vars.names, i);
            check_index(vars.ids[i], slot_count_);
            place(vars.ids[i], VariableRecord{std::string(name), vtype, bounds}, hash);
        }
    }

    /// The first slot or name met twice.
    std::optional<SerError>& repeated() noexcept { return repeated_; }
    std::vector<std::uint32_t>& ghost_vars() noexcept { return ghost_vars_; }

private:
    /// Puts a checked record in its slot. An id past the slots described cannot
    /// be a slot: the count check fails then.
    void place(std::uint32_t id, VariableRecord record, std::uint64_t hash) {
        if (id >= slots_.size() || repeated_) return;
        if (filled_[id] != 0) {
            repeated_ = ser_error::slot_described_twice(id);
            return;
        }
        filled_[id] = 1;
        VariableRecord& slot = slots_[id] = std::move(record);
        if (slot.vtype != Vtype::Ghost && !lookup_.insert_hashed(varid_from_index(id), hash, slots_))
            repeated_ = ser_error::name_given_twice(slot.name);
    }

    std::uint64_t slot_count_;
    std::vector<VariableRecord>& slots_;
    Environment::NameLookup& lookup_;
    std::vector<std::uint8_t> filled_;
    std::vector<std::uint32_t> ghost_vars_;
    std::optional<SerError> repeated_;
};

/// Whether `ids` ascend strictly.
bool ascending(const std::vector<std::uint32_t>& ids) {
    return std::ranges::adjacent_find(ids, std::greater_equal<>()) == ids.end();
}

/// Whether the first `count` flags have values: as many values as set flags.
bool values_for_flags(const std::vector<std::uint8_t>& flags, std::size_t count, std::size_t values) {
    return flags.size() >= count &&
           static_cast<std::size_t>(std::count_if(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(count),
                                                  [](std::uint8_t f) { return f != 0; })) <= values;
}

/// The slots of a message whose every list is ascending and complete (a name
/// per id, a flag per id, a value per set flag) and whose lists together
/// name each of its slots once: the messages the writer makes. The records
/// are built in place in slot order and the lookup filled in the order of
/// the lists, as the general walk does. Nothing when the message is other
/// (or gives a name twice): the general walk then gives its verdict.
template <class Text>
std::optional<std::pair<std::vector<VariableRecord>, Environment::NameLookup>> slots_in_order(
    const BasicSerEnvironment<Text>& m, std::uint64_t slot_count) {
    const auto& integer = m.integer;
    const auto& real = m.real;
    const std::size_t described = m.ghosts.size() + m.binary.size() + m.spin.size() + integer.ids.size() +
                                  real.ids.size();
    if (slot_count != described || !ascending(m.ghosts) || !ascending(m.binary) || !ascending(m.spin) ||
        !ascending(integer.ids) || !ascending(real.ids) || m.binary_names.size() < m.binary.size() ||
        m.spin_names.size() < m.spin.size() || integer.names.size() < integer.ids.size() ||
        real.names.size() < real.ids.size() ||
        !values_for_flags(integer.lower_is_set, integer.ids.size(), integer.lower.size()) ||
        !values_for_flags(integer.upper_is_set, integer.ids.size(), integer.upper.size()) ||
        !values_for_flags(real.lower_is_set, real.ids.size(), real.lower.size()) ||
        !values_for_flags(real.upper_is_set, real.ids.size(), real.upper.size()))
        return std::nullopt;

    std::vector<VariableRecord> slots;
    slots.reserve(described);
    advise_huge_pages(slots.data(), described * sizeof(VariableRecord));
    // Each slot is the next id of exactly one list.
    std::size_t g = 0, b = 0, s = 0, i = 0, r = 0, next_lower[2] = {0, 0}, next_upper[2] = {0, 0};
    const auto at = [](const std::vector<std::uint32_t>& ids, std::size_t k, std::size_t slot) {
        return k < ids.size() && ids[k] == slot;
    };
    const auto bounded = [&](const BasicSerBoundedVars<Text>& vars, std::size_t k, int which, Vtype vtype) {
        Bounds bounds;
        if (vars.lower_is_set[k] != 0) bounds.lower = Bound::some(vars.lower[next_lower[which]++]);
        if (vars.upper_is_set[k] != 0) bounds.upper = Bound::some(vars.upper[next_upper[which]++]);
        slots.emplace_back(std::string(vars.names[k]), vtype, bounds);
    };
    for (std::size_t slot = 0; slot < described; ++slot) {
        const int owners = at(m.ghosts, g, slot) + at(m.binary, b, slot) + at(m.spin, s, slot) +
                           at(integer.ids, i, slot) + at(real.ids, r, slot);
        if (owners != 1) return std::nullopt;
        if (at(m.ghosts, g, slot)) {
            slots.push_back(VariableRecord::ghost());
            ++g;
        } else if (at(m.binary, b, slot)) {
            slots.emplace_back(std::string(m.binary_names[b++]), Vtype::Binary,
                               Bounds{Bound::some(0.0), Bound::some(1.0)});
        } else if (at(m.spin, s, slot)) {
            slots.emplace_back(std::string(m.spin_names[s++]), Vtype::Spin,
                               Bounds{Bound::some(-1.0), Bound::some(1.0)});
        } else if (at(integer.ids, i, slot)) {
            bounded(integer, i++, 0, Vtype::Integer);
        } else {
            bounded(real, r++, 1, Vtype::Real);
        }
    }

    Environment::NameLookup lookup;
    lookup.reserve(described - m.ghosts.size(), slots);
    const auto insert = [&](const std::vector<std::uint32_t>& ids, const std::vector<Text>& names) {
        const HashedNames hashes(names, ids.size(), lookup);
        for (std::size_t k = 0; k < ids.size(); ++k) {
            if (!lookup.insert_hashed(varid_from_index(ids[k]), hashes.at(k), slots)) return false;
        }
        return true;
    };
    if (!insert(m.binary, m.binary_names) || !insert(m.spin, m.spin_names) || !insert(integer.ids, integer.names) ||
        !insert(real.ids, real.names))
        return std::nullopt;
    return std::pair{std::move(slots), std::move(lookup)};
}

}  // namespace

template <class Text>
std::expected<Environment, SerError> environment_from_ser(const BasicSerEnvironment<Text>& m) {
    const std::uint64_t slot_count = m.variables_len != 0 ? m.variables_len : m.varcount;
    const std::size_t described = m.ghosts.size() + m.binary.size() + m.spin.size() + m.integer.ids.size() +
                                  m.real.ids.size();
    Environment env(Environment::next_id());
    if (auto in_order = slots_in_order(m, slot_count)) {
        if (!env.restore(std::move(in_order->first), m.ghosts, std::move(in_order->second)))
            panic("decoded environment slots contradict each other after their checks");
        return env;
    }

    // The slots are as many as the lists describe (data that is there); a
    // stored count that differs fails after the index checks of the lists.
    std::vector<VariableRecord> slots(described);
    Environment::NameLookup lookup;
    lookup.reserve(described, slots);
    SlotCollector collect(slot_count, slots, lookup);
    collect.ghosts(m.ghosts);
    collect.fixed(m.binary, m.binary_names, Vtype::Binary, Bounds{Bound::some(0.0), Bound::some(1.0)});
    collect.fixed(m.spin, m.spin_names, Vtype::Spin, Bounds{Bound::some(-1.0), Bound::some(1.0)});
    collect.bounded(m.integer, Vtype::Integer);
    collect.bounded(m.real, Vtype::Real);

    if (slot_count != described) return std::unexpected(ser_error::slot_count_mismatch(slot_count, described));
    if (collect.repeated()) return std::unexpected(std::move(*collect.repeated()));
    if (!env.restore(std::move(slots), std::move(collect.ghost_vars()), std::move(lookup)))
        panic("decoded environment slots contradict each other after their checks");
    return env;
}

template std::expected<Environment, SerError> environment_from_ser(const SerEnvironment&);
template std::expected<Environment, SerError> environment_from_ser(const SerEnvironmentView&);


Outcome<Environment> read_environment(wire::Reader<EnvironmentField>& r, DecodePass& pass) {
    EnvironmentRead m(r.views_stay());
    read_environment_message(r, pass, m);
    if (r.failed()) return ser_error::from_wire(r.error());
    if (m.contradiction) return std::move(*m.contradiction);
    if (!m.complete) return Outcome<Environment>::incomplete();
    return converted([&] { return environment_from_ser(m.message); });
}

std::expected<Environment, SerError> decode_environment_blob(ByteView blob, const DecodeTuning& tuning) {
    return read_blob<Environment>(blob, [](wire::Source& source, DecodePass& pass, EnvelopeVersion) {
        wire::Reader<EnvironmentField> r(source);
        return read_environment(r, pass);
    }, tuning);
}

std::expected<Bytes, SerError> encode_environment(const Environment& env, std::optional<bool> compress,
                                                          std::optional<std::int32_t> level) {
    return wrap_blob(environment_to_ser(env).encode(), envelope_version_v0, compress, level);
}

}  // namespace orvane::ser
