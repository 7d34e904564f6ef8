/*
 * Walks the slots once and appends each to parallel lists chosen by its type, so entry k of an id
 * list belongs with entry k of its name list.
 */
#include "serialization/convert/environment_writer.hpp"

#include "serialization/convert/checked.hpp"

namespace orvane::ser {
namespace {

std::uint32_t slot_id(std::size_t index) { return index_of(varid_from_index(index)); }

void push_bounded(SerBoundedVars& vars, std::uint32_t id, const VariableRecord& record) {
    vars.ids.push_back(id);
    vars.names.push_back(record.name);
    const Bound& lower = record.bounds.lower;
    const Bound& upper = record.bounds.upper;
    // Flags get one entry per variable but values only one per set bound, so a value's position is
    // the number of set flags before it: lower bounds 2, unset, 5 give flags 1, 0, 1 and values 2,
    // 5.
    vars.lower_is_set.push_back(lower.is_some() ? 1 : 0);
    if (lower.is_some()) vars.lower.push_back(lower.raw());
    vars.upper_is_set.push_back(upper.is_some() ? 1 : 0);
    if (upper.is_some()) vars.upper.push_back(upper.raw());
}

}  // namespace

SerEnvironment environment_to_ser(const Environment& env) {
    SerEnvironment m;
    m.varcount = env.varcount();
    // Ghost slots count here too: two live variables and one ghost give varcount 2 and
    // variables_len 3.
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

}  // namespace orvane::ser
