#include "serialization/convert/environment.hpp"

#include <string_view>
#include <unordered_set>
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

/// A slot as the lists describe it, before the slots exist.
struct Described {
    std::uint32_t id;
    VariableRecord record;
};

/// Walks the lists in the order ghosts, Binary, Spin, Integer, Real and
/// checks every index the way the stored layout defines it.
class SlotCollector {
public:
    SlotCollector(std::uint64_t slot_count, std::uint64_t env_id, std::size_t described)
        : slot_count_(slot_count), env_id_(env_id) {
        out_.reserve(described);
    }

    void ghosts(const std::vector<std::uint32_t>& ids) {
        for (const std::uint32_t id : ids) {
            check_index(id, slot_count_);
            out_.push_back({id, VariableRecord::ghost()});
            ghost_vars_.push_back(id);
        }
    }

    void fixed(const std::vector<std::uint32_t>& ids, std::vector<std::string>& names, Vtype vtype,
               Bounds bounds) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::string& name = element(names, i);
            check_index(ids[i], slot_count_);
            out_.push_back({ids[i], VariableRecord{std::move(name), vtype, bounds, env_id_}});
        }
    }

    void bounded(SerBoundedVars& vars, Vtype vtype) {
        std::size_t next_lower = 0;
        std::size_t next_upper = 0;
        for (std::size_t i = 0; i < vars.ids.size(); ++i) {
            Bounds bounds;
            if (element(vars.lower_is_set, i) != 0) bounds.lower = Bound::some(element(vars.lower, next_lower++));
            if (element(vars.upper_is_set, i) != 0) bounds.upper = Bound::some(element(vars.upper, next_upper++));
            std::string& name = element(vars.names, i);
            check_index(vars.ids[i], slot_count_);
            out_.push_back({vars.ids[i], VariableRecord{std::move(name), vtype, bounds, env_id_}});
        }
    }

    std::vector<Described>& described() noexcept { return out_; }
    std::vector<std::uint32_t>& ghost_vars() noexcept { return ghost_vars_; }

private:
    std::uint64_t slot_count_;
    std::uint64_t env_id_;
    std::vector<Described> out_;
    std::vector<std::uint32_t> ghost_vars_;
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

    // The lists first, with the index checks of the layout; the slots are
    // allocated only once their count is known to match what the lists
    // describe, so a large stored count allocates nothing.
    SlotCollector collect(slot_count, env.id(), described);
    collect.ghosts(m.ghosts);
    collect.fixed(m.binary, m.binary_names, Vtype::Binary, Bounds{Bound::some(0.0), Bound::some(1.0)});
    collect.fixed(m.spin, m.spin_names, Vtype::Spin, Bounds{Bound::some(-1.0), Bound::some(1.0)});
    collect.bounded(m.integer, Vtype::Integer);
    collect.bounded(m.real, Vtype::Real);

    if (slot_count != described) return std::unexpected(ser_error::slot_count_mismatch(slot_count, described));
    std::vector<VariableRecord> slots(described);
    {
        std::vector<std::uint8_t> filled(described, 0);
        std::unordered_set<std::string_view> live_names;  // views into `slots`
        live_names.reserve(described);
        for (Described& d : collect.described()) {
            if (filled[d.id] != 0) return std::unexpected(ser_error::slot_described_twice(d.id));
            filled[d.id] = 1;
            VariableRecord& slot = slots[d.id] = std::move(d.record);
            if (slot.vtype != Vtype::Ghost && !live_names.insert(slot.name).second)
                return std::unexpected(ser_error::name_given_twice(slot.name));
        }
    }
    if (!env.restore(std::move(slots), std::move(collect.ghost_vars())))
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
