#include "core/variable/vref.hpp"

#include "core/text/debug_string.hpp"
#include "core/text/float_text.hpp"

namespace orvane {

bool is_invalid(const VarRef& ref) { return ref.env.read()->live_record(ref.id) == nullptr; }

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

namespace {

bool same_record(const VariableRecord& a, const VariableRecord& b) {
    return a.name == b.name && a.vtype == b.vtype && a.bounds.lower.same_as(b.bounds.lower) &&
           a.bounds.upper.same_as(b.bounds.upper) && a.env_id == b.env_id;
}

}  // namespace

bool refs_equal(const VarRef& a, const VarRef& b) {
    if (a.env.same(b.env)) {
        auto env = a.env.read();
        return same_record(env->slot(index_of(a.id)), env->slot(index_of(b.id)));
    }
    {
        auto ea = a.env.read();
        auto eb = b.env.read();
        if (ea->id() != eb->id()) return false;
    }
    auto ea = a.env.read();
    const VariableRecord& ra = ea->slot(index_of(a.id));
    auto eb = b.env.read();
    return same_record(ra, eb->slot(index_of(b.id)));
}

std::string record_display(const VariableRecord& r) {
    std::string out = r.name;
    out += ": ";
    out += vtype_name(r.vtype);
    if ((r.vtype == Vtype::Integer || r.vtype == Vtype::Real) &&
        (r.bounds.lower.is_some() || r.bounds.upper.is_some())) {
        out += " { ";
        if (r.bounds.lower.is_some()) {
            out += "lower: ";
            text::append_plain_float(out, r.bounds.lower.raw());
        }
        if (r.bounds.upper.is_some()) {
            if (r.bounds.lower.is_some()) out += ", ";
            out += "upper: ";
            text::append_plain_float(out, r.bounds.upper.raw());
        }
        out += " }";
    }
    return out;
}

std::string record_debug(const VariableRecord& r) {
    std::string out = "Variable { name: ";
    text::append_debug_string(out, r.name);
    out += ", vtype: ";
    out += vtype_name(r.vtype);
    out += ", bounds: ";
    append_bounds_debug(out, r.bounds);
    out += ", env_id: ";
    out += std::to_string(r.env_id);
    out += " }";
    return out;
}

}  // namespace orvane
