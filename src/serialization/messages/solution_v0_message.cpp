#include "serialization/messages/solution_v0_message.hpp"

#include <utility>

#include "serialization/wire/reader.hpp"

namespace orvane::ser {
namespace {

void read_bool_vec(wire::Reader<BoolVecField>& r, BoolVec& out) {
    while (r.next()) {
        if (r.tag() == BoolVecField::values) r.repeated_bool(out.values);
        else r.skip();
    }
}

void read_opt_bool_vec(wire::Reader<OptBoolVecField>& r, OptBoolVec& out) {
    while (r.next()) {
        if (r.tag() != OptBoolVecField::vector) {
            r.skip();
            continue;
        }
        // A second occurrence merges into the first: its flags are appended.
        if (!out.vector) out.vector.emplace();
        r.message<BoolVecField>([&](wire::Reader<BoolVecField>& inner) { read_bool_vec(inner, *out.vector); });
    }
}

/// Appends the flag row of the current field. A row without flags makes
/// the whole field absent, whatever the others hold: once one is read it is
/// the only row kept, and the rows after it are read but not kept.
template <wire::FieldEnum F>
void read_flag_row(wire::Reader<F>& r, std::vector<OptBoolVec>& rows) {
    const bool absent = !rows.empty() && !rows.back().vector;
    OptBoolVec row;
    r.template message<OptBoolVecField>([&](wire::Reader<OptBoolVecField>& inner) { read_opt_bool_vec(inner, row); });
    if (absent) return;
    if (!row.vector) rows.clear();
    rows.push_back(std::move(row));
}

}  // namespace

std::expected<SerSolutionV0, wire::DecodeError> SerSolutionV0::decode(wire::Input input) {
    using F = SolutionV0Field;
    SerSolutionV0 m;
    wire::Reader<F> r(input);
    while (r.next()) {
        switch (r.tag()) {
            case F::num_samples: r.uint64(m.num_samples); break;
            case F::sample_len: r.uint32(m.sample_len); break;
            case F::sample_types: r.bytes(m.sample_types); break;
            case F::bins: r.bytes(m.bins); break;
            case F::spins: r.repeated_int32(m.spins); break;
            case F::ints: r.repeated_int64(m.ints); break;
            case F::reals: r.repeated_double(m.reals); break;
            case F::counts: r.repeated_uint64(m.counts); break;
            case F::obj_values: r.repeated_double(m.obj_values); break;
            case F::has_obj_value: r.repeated_bool(m.has_obj_value); break;
            case F::raw_energies: r.repeated_double(m.raw_energies); break;
            case F::has_raw_energy: r.repeated_bool(m.has_raw_energy); break;
            case F::best_sample_idx: r.uint64(m.best_sample_idx); break;
            case F::timing: r.bytes(m.timing); break;
            case F::variable_names: r.repeated_string(m.variable_names); break;
            case F::constraints: read_flag_row(r, m.constraints); break;
            case F::variable_bounds: read_flag_row(r, m.variable_bounds); break;
            case F::sense: r.string(m.sense); break;
            default: r.skip(); break;
        }
    }
    return r.finish(std::move(m));
}

}  // namespace orvane::ser
