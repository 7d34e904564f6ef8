/*
 * Answers questions about a variable by locking its environment for reading, finding the record by
 * id and copying the answer out before the lock goes. A reference whose record is not live gives
 * an empty answer, not an error. The two record functions take no lock: they format a record that
 * the caller already holds.
 */
#include "core/variable/vref.hpp"

#include "core/environment/environment_debug.hpp"
#include "core/text/debug_writer.hpp"
#include "core/text/float_text.hpp"

namespace orvane {

std::optional<std::string> ref_name(const VarRef& ref) {
    auto env = ref.env.read();
    if (const auto* r = env->live_record(ref.id)) return r->name;
    return std::nullopt;
}

std::optional<Bounds> ref_bounds(const VarRef& ref) {
    auto env = ref.env.read();
    if (const auto* r = env->live_record(ref.id)) return r->bounds;
    return std::nullopt;
}

std::optional<Vtype> ref_vtype(const VarRef& ref) {
    auto env = ref.env.read();
    if (const auto* r = env->live_record(ref.id)) return r->vtype;
    return std::nullopt;
}

bool refs_equal(const VarRef& a, const VarRef& b) {
    if (a.env.same(b.env)) {
        // One guard serves both records, so a shared environment is not locked a second time.
        auto env = a.env.read();
        const VariableRecord& ra = env->slot(index_of(a.id));
        return records_equal(ra, env->slot(index_of(b.id))) &&
               env->record_env_id(index_of(a.id)) == env->record_env_id(index_of(b.id));
    }
    auto ea = a.env.read();
    auto eb = b.env.read();
    // Separate environment objects can still carry the same id, and then the records decide.
    if (ea->id() != eb->id()) return false;
    const VariableRecord& ra = ea->slot(index_of(a.id));
    return records_equal(ra, eb->slot(index_of(b.id))) &&
           ea->record_env_id(index_of(a.id)) == eb->record_env_id(index_of(b.id));
}

std::string record_display(const VariableRecord& r) {
    std::string out = r.name;
    out += ": ";
    out += vtype_name(r.vtype);
    // Binary and Spin variables print no bounds even when the record has them.
    if ((r.vtype == Vtype::Integer || r.vtype == Vtype::Real) &&
        (r.bounds.lower.is_some() || r.bounds.upper.is_some())) {
        out += " { ";
        if (r.bounds.lower.is_some()) {
            out += "lower: ";
            text::append_plain_float(out, r.bounds.lower.raw());
        }
        if (r.bounds.upper.is_some()) {
            // The comma depends on the lower side: an upper bound of 5 alone gives "{ upper: 5 }".
            if (r.bounds.lower.is_some()) out += ", ";
            out += "upper: ";
            text::append_plain_float(out, r.bounds.upper.raw());
        }
        out += " }";
    }
    return out;
}

std::string record_debug(const VariableRecord& r, std::uint64_t env_id) {
    return text::debug_text(false, [&](text::DebugWriter& w) { write_record_debug(w, r, env_id); });
}

}  // namespace orvane
