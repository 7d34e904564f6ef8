/*
 * Turns an environment, or a single record, into structured debug text by handing nested callbacks
 * to a DebugWriter. environment_debug() owns the output string, which the writer fills as the
 * callbacks run, and reuses write_record_debug() for every slot, ghosts included. The Environment
 * comes by plain reference and no lock is taken here, so it must not change during the call.
 */
#include "core/environment/environment_debug.hpp"

namespace orvane {
namespace {

void write_side(text::DebugWriter& w, const Bound& b) {
    if (b.is_some())
        w.plain_real(b.raw());
    else
        w.raw("unlimited");
}

void write_varid(text::DebugWriter& w, std::uint32_t id) {
    w.wrapper("VarId", [&] { w.integer(id); });
}

}  // namespace

void write_record_debug(text::DebugWriter& w, const VariableRecord& r, std::uint64_t env_id) {
    w.record("Variable", [&](text::DebugWriter::Record& rec) {
        rec.field("name", [&] { w.quoted(r.name); });
        rec.field("vtype", [&] { w.raw(vtype_name(r.vtype)); });
        rec.field("bounds", [&] {
            w.record("Bounds", [&](text::DebugWriter::Record& b) {
                b.field("lower", [&] { write_side(w, r.bounds.lower); });
                b.field("upper", [&] { write_side(w, r.bounds.upper); });
            });
        });
        rec.field("env_id", [&] { w.integer(env_id); });
    });
}

std::string environment_debug(const Environment& env, bool pretty) {
    std::string out;
    text::DebugWriter w(out, pretty);
    w.record("Environment", [&](text::DebugWriter::Record& rec) {
        rec.field("id", [&] { w.integer(env.id()); });
        rec.field("variables", [&] {
            // Fetched once for all slots: record_env_id() costs O(ghosts) per ghost, so asking it
            // slot by slot would be quadratic in an environment full of ghosts.
            const std::vector<std::uint8_t> stamped = env.stamped_slots();
            w.list([&](text::DebugWriter::List& l) {
                for (std::size_t i = 0; i < env.slot_count(); ++i) {
                    // In environment 7, a live slot and a ghost stamped by the copy both print 7;
                    // a ghost left by a later removal prints 0.
                    const std::uint64_t env_id = !env.is_free(i) || stamped[i] != 0 ? env.id() : 0;
                    l.entry([&] { write_record_debug(w, env.slot(i), env_id); });
                }
            });
        });
        rec.field("variables_lookup", [&] {
            w.map([&](text::DebugWriter::Map& m) {
                // Entries come in hash table order, so two environments with equal contents may
                // list their names differently.
                env.for_each_name([&](std::string_view name, VarId id) {
                    m.entry([&] { w.quoted(name); }, [&] { write_varid(w, index_of(id)); });
                });
            });
        });
        // The count goes through the same VarId wrapper as an id, unlike the ghost indices below,
        // which are bare integers.
        rec.field("varcount", [&] { write_varid(w, env.varcount()); });
        rec.field("ghost_vars", [&] {
            w.list([&](text::DebugWriter::List& l) {
                for (std::uint32_t g : env.ghost_vars()) l.entry([&] { w.integer(g); });
            });
        });
    });
    return out;
}

}  // namespace orvane
