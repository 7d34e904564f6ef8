// The debug text of the solution record.
#include "core/solution/solution.hpp"

#include "core/solution/timing_text.hpp"

namespace orvane {
namespace {

// A missing list is written as none and a present one inside some, so an empty list stays distinct
// from no list at all.
void write_floats(text::DebugWriter& w, const std::optional<std::vector<double>>& list) {
    if (!list) return w.none();
    w.some([&] { w.list_of(*list, [&w](double v) { w.real(v); }); });
}

// The lambda takes its flag by value as bool, which also accepts the proxy objects a packed
// std::vector<bool> yields.
void write_flags(text::DebugWriter& w, const FlagRow& flags) {
    w.list_of(flags, [&w](bool f) { w.boolean(f); });
}

// Only the outer list can be missing; a row without flags is still written, as an empty list.
void write_flag_rows(text::DebugWriter& w, const std::optional<std::vector<FlagRow>>& rows) {
    if (!rows) return w.none();
    w.some([&] { w.list_of(*rows, [&w](const FlagRow& r) { write_flags(w, r); }); });
}

}  // namespace

// The fields come out in the order of these calls, so moving one changes the debug text.
void write_debug(text::DebugWriter& w, const Solution& s) {
    using Record = text::DebugWriter::Record;
    w.record("Solution", [&](Record& r) {
        r.field("samples", [&] { w.list_of(s.samples, [&w](const SampleColumn& c) { write_debug(w, c); }); });
        r.field("counts", [&] { w.list_of(s.counts, [&w](std::uint64_t c) { w.integer(c); }); });
        r.field("raw_energies", [&] { write_floats(w, s.raw_energies); });
        r.field("obj_values", [&] { write_floats(w, s.obj_values); });
        r.field("constraints", [&] { write_flag_rows(w, s.constraints); });
        r.field("variable_bounds", [&] { write_flag_rows(w, s.variable_bounds); });
        // One flag per row, so the list goes straight to write_flags instead of through
        // write_flag_rows.
        r.field("feasible", [&] {
            if (!s.feasible) return w.none();
            w.some([&] { write_flags(w, *s.feasible); });
        });
        // Row 0 is a valid best row, so a missing index must be written as none and not as 0.
        r.field("best_sample_idx", [&] {
            if (!s.best_sample_idx) return w.none();
            w.some([&] { w.integer(*s.best_sample_idx); });
        });
        r.field("timing", [&] {
            if (!s.timing) return w.none();
            w.some([&] { write_debug(w, *s.timing); });
        });
        r.field("n_samples", [&] { w.integer(s.n_samples); });
        r.field("variable_names", [&] { w.list_of(s.variable_names, [&w](const std::string& n) { w.quoted(n); }); });
        r.field("sense", [&] { w.raw(sense_name(s.sense)); });
    });
}

// The flag `pretty` goes only to debug_text; the same walk over the fields serves both settings.
std::string solution_debug(const Solution& s, bool pretty) {
    return text::debug_text(pretty, [&](text::DebugWriter& w) { write_debug(w, s); });
}

}  // namespace orvane
