#include "serialization/convert/environment.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "serialization/convert/checked.hpp"
#include "serialization/envelope.hpp"

namespace orvane::ser {
namespace {

std::uint32_t slot_id(std::size_t index) { return index_of(varid_from_index(index)); }

void push_bounded(SerBoundedVars& vars, std::uint32_t id, const VariableRecord& record) {
    vars.ids.push_back(id);
    vars.names.push_back(record.name);
    const Bound& lower = record.bounds.lower;
    const Bound& upper = record.bounds.upper;
    vars.lower_is_set.push_back(lower.is_some() ? 1 : 0);
    if (lower.is_some()) vars.lower.push_back(lower.raw());
    vars.upper_is_set.push_back(upper.is_some() ? 1 : 0);
    if (upper.is_some()) vars.upper.push_back(upper.raw());
}

/// Walks the lists in the order ghosts, Binary, Spin, Integer, Real, checks
/// every index the way the stored layout defines it (a bad one is a fatal
/// error at once, in that order) and puts each record in its slot, building
/// the lookup of live names on the way. A slot or a name met twice is kept as
/// the first such error, reported after the count check as before.
class SlotCollector {
public:
    SlotCollector(std::uint64_t slot_count, std::uint64_t env_id, std::vector<VariableRecord>& slots,
                  Environment::NameLookup& lookup)
        : slot_count_(slot_count), env_id_(env_id), slots_(slots), lookup_(lookup), filled_(slots.size(), 0) {}

    void ghosts(const std::vector<std::uint32_t>& ids) {
        for (const std::uint32_t id : ids) {
            check_index(id, slot_count_);
            place(id, VariableRecord::ghost(), 0);
            ghost_vars_.push_back(id);
        }
    }

    void fixed(const std::vector<std::uint32_t>& ids, std::vector<std::string>& names, Vtype vtype,
               Bounds bounds) {
        hash_names(names, ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (const void* cell = ahead(i)) __builtin_prefetch(cell);
            std::string& name = element(names, i);
            check_index(ids[i], slot_count_);
            place(ids[i], VariableRecord{std::move(name), vtype, bounds, env_id_}, hashes_[i]);
        }
    }

    void bounded(SerBoundedVars& vars, Vtype vtype) {
        hash_names(vars.names, vars.ids.size());
        std::size_t next_lower = 0;
        std::size_t next_upper = 0;
        for (std::size_t i = 0; i < vars.ids.size(); ++i) {
            if (const void* cell = ahead(i)) __builtin_prefetch(cell);
            Bounds bounds;
            if (element(vars.lower_is_set, i) != 0) bounds.lower = Bound::some(element(vars.lower, next_lower++));
            if (element(vars.upper_is_set, i) != 0) bounds.upper = Bound::some(element(vars.upper, next_upper++));
            std::string& name = element(vars.names, i);
            check_index(vars.ids[i], slot_count_);
            place(vars.ids[i], VariableRecord{std::move(name), vtype, bounds, env_id_}, hashes_[i]);
        }
    }

    /// The first slot or name met twice.
    std::optional<SerError>& repeated() noexcept { return repeated_; }
    std::vector<std::uint32_t>& ghost_vars() noexcept { return ghost_vars_; }

private:
    static constexpr std::size_t kAhead = 16;  ///< names hashed and prefetched this far ahead

    /// Hashes the names of the first `count` entries (those the loop reaches without a fatal error).
    void hash_names(const std::vector<std::string>& names, std::size_t count) {
        hashes_.resize(std::min(count, names.size()));
        for (std::size_t i = 0; i < hashes_.size(); ++i) hashes_[i] = Environment::NameLookup::hash_of(names[i]);
        hashes_.resize(count, 0);
    }
    /// The lookup cell a name kAhead entries on will need, to prefetch.
    [[nodiscard]] const void* ahead(std::size_t i) const noexcept {
        return i + kAhead < hashes_.size() ? lookup_.home_cell(hashes_[i + kAhead]) : nullptr;
    }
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
    std::uint64_t env_id_;
    std::vector<VariableRecord>& slots_;
    Environment::NameLookup& lookup_;
    std::vector<std::uint8_t> filled_;
    std::vector<std::uint64_t> hashes_;
    std::vector<std::uint32_t> ghost_vars_;
    std::optional<SerError> repeated_;
};

}  // namespace

SerEnvironment environment_to_ser(const Environment& env) {
    SerEnvironment m;
    m.varcount = env.varcount();
    m.variables_len = env.slot_count();
    for (std::size_t i = 0; i < env.slot_count(); ++i) {
        const VariableRecord& record = env.slot(i);
        const std::uint32_t id = slot_id(i);
        switch (record.vtype) {
            case Vtype::Binary:
                m.binary.push_back(id);
                m.binary_names.push_back(record.name);
                break;
            case Vtype::Spin:
                m.spin.push_back(id);
                m.spin_names.push_back(record.name);
                break;
            case Vtype::Integer: push_bounded(m.integer, id, record); break;
            case Vtype::Real: push_bounded(m.real, id, record); break;
            case Vtype::Ghost: m.ghosts.push_back(id); break;
        }
    }
    return m;
}

std::expected<Environment, SerError> environment_from_ser(SerEnvironment m) {
    const std::uint64_t slot_count = m.variables_len != 0 ? m.variables_len : m.varcount;
    const std::size_t described = m.ghosts.size() + m.binary.size() + m.spin.size() + m.integer.ids.size() +
                                  m.real.ids.size();
    Environment env(Environment::next_id());

    // The slots are as many as the lists describe (data that is there); a
    // stored count that differs fails after the index checks of the lists.
    std::vector<VariableRecord> slots(described);
    Environment::NameLookup lookup;
    lookup.reserve(described, slots);
    SlotCollector collect(slot_count, env.id(), slots, lookup);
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

std::expected<Environment, SerError> decode_environment(ByteView payload) {
    auto message = SerEnvironment::decode(payload);
    if (!message) return std::unexpected(ser_error::from_wire(message.error()));
    return environment_from_ser(std::move(*message));
}

std::expected<Bytes, SerError> encode_environment(const Environment& env, std::optional<bool> compress,
                                                          std::optional<std::int32_t> level) {
    return wrap_blob(environment_to_ser(env).encode(), envelope_version_v0, compress, level);
}

}  // namespace orvane::ser
