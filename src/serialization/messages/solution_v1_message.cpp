#include "serialization/messages/solution_v1_message.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/model/sense.hpp"
#include "serialization/convert/bit_stream.hpp"
#include "serialization/convert/solution_rows.hpp"
#include "serialization/read/bounded_sinks.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/wire/reader.hpp"
#include "serialization/wire/writer.hpp"

namespace orvane::ser {

template <class Ints, class Reals>
Bytes BasicSerSolutionV1<Ints, Reals>::encode() const {
    return wire::encode_message([&](auto& w) { write_solution_v1_fields(w, *this); });
}

namespace {

using F = SolutionV1Field;

/// The type codes, each counted by its kind: every one makes a column
/// (but a removed variable's), whether names come for it or not.
struct TypeCodes {
    SolutionV1Read& m;

    void operator()(const std::uint8_t* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (bytes[i] == kRemovedTypeCode) continue;
            ++m.columns_total[bytes[i] < kRemovedTypeCode ? bytes[i] : 4];
        }
        m.sample_types.insert(m.sample_types.end(), bytes, bytes + n);
    }
};

}  // namespace

std::optional<SerError> failure_by_counts(const SolutionV1Read& m) {
    const std::optional<Sense> sense = parse_sense(m.sense);
    if (!sense) return ser_error::unknown_sense();
    if (const auto rows_fit = check_num_samples(m.num_samples, m.size); !rows_fit) return rows_fit.error();
    const std::uint64_t rows = m.num_samples;
    const std::uint64_t* cols = m.columns_total;
    const std::uint64_t columns = cols[0] + cols[1] + cols[2] + cols[3] + cols[4];
    return first_unused_list<F>(m.seen, {
        {F::variable_names, columns},
        {F::bins, stream_bytes(saturating_mul(cols[0], rows))},
        {F::spins, stream_bytes(saturating_mul(cols[1], rows))},
        {F::ints, saturating_mul(cols[2], rows)},
        {F::reals, saturating_mul(cols[3], rows)},
        {F::counts, rows},
        {F::obj_values, rows},
        {F::raw_energies, rows},
    });
}

void read_solution_v1_message(wire::Reader<SolutionV1Field>& r, DecodePass& pass, SolutionV1Read& out) {
    using wire::number;
    HeldLists lists(pass, r.offset(), r.record_length());
    const auto rows = [&] { return out.num_samples; };
    const auto bytes = [&](F field, std::uint64_t justified, Bytes& target) {
        // A field that reads its last occurrence: another one starts it anew.
        target.clear();
        lists.restart(number(field));
        BoundedBytes sink{lists, number(field), justified, target};
        r.record_bytes(sink);
    };
    const auto per_row = [&](F field, std::vector<double>& target) {
        BoundedDoubles sink{lists, number(field), rows(), target};
        r.doubles(sink);
    };
    while (r.next()) {
        switch (r.tag()) {
            case F::num_samples: r.uint64(out.num_samples); break;
            case F::variable_names: {
                const std::uint64_t* cols = out.columns_total;
                BoundedTexts sink{lists, number(F::variable_names), cols[0] + cols[1] + cols[2] + cols[3] + cols[4], out.variable_names};
                r.strings(sink);
                break;
            }
            case F::sense: r.short_string(out.sense, 8); break;
            case F::timing:
                read_own_timing(r, out.timing);
                break;
            case F::sample_types: {
                out.sample_types.clear();
                std::fill(std::begin(out.columns_total), std::end(out.columns_total), 0);
                TypeCodes sink{out};
                r.record_pieces(sink);
                break;
            }
            case F::bins: bytes(F::bins, stream_bytes(saturating_mul(out.columns_total[0], rows())), out.bins); break;
            case F::n_bins: r.uint64(out.n_bins); break;
            case F::spins: bytes(F::spins, stream_bytes(saturating_mul(out.columns_total[1], rows())), out.spins); break;
            case F::n_spins: r.uint64(out.n_spins); break;
            case F::ints: {
                out.ints.cut_at(rows());
                ColumnVarints sink{lists, number(F::ints), saturating_mul(out.columns_total[2], rows()), out.ints};
                r.varints(sink);
                break;
            }
            case F::reals: {
                out.reals.cut_at(rows());
                ColumnDoubles sink{lists, number(F::reals), saturating_mul(out.columns_total[3], rows()), out.reals};
                r.doubles(sink);
                break;
            }
            case F::counts: {
                BoundedVarints<std::uint64_t, wire::AsU64> sink{lists, number(F::counts), rows(), out.counts};
                r.varints(sink);
                break;
            }
            case F::obj_values: per_row(F::obj_values, out.obj_values); break;
            case F::raw_energies: per_row(F::raw_energies, out.raw_energies); break;
            case F::best_sample_idx: r.uint64(out.best_sample_idx); break;
            case F::constraints:
                bytes(F::constraints, stream_bytes(saturating_mul(out.n_constraints, rows())), out.constraints);
                break;
            case F::n_constraints: r.uint64(out.n_constraints); break;
            case F::variable_bounds:
                bytes(F::variable_bounds, stream_bytes(saturating_mul(out.n_variable_bounds, rows())),
                      out.variable_bounds);
                break;
            case F::n_variable_bounds: r.uint64(out.n_variable_bounds); break;
        }
    }
    if (r.failed()) return;
    out.size = r.offset();
    for (std::size_t i = 0; i < out.seen.size(); ++i) out.seen[i] = lists.seen(i);
    out.seen[number(F::sample_types)] = out.sample_types.size();
    // A message its counts refuse needs nothing more; the others use every element.
    if (failure_by_counts(out)) return;
    ListLimits used = out.seen;
    // Flag bits past R rows of the last row's length are dropped, as the
    // writer may leave them (rows of other lengths, which layout 0 keeps).
    const auto flag_rows = [&](F flags, std::uint64_t flags_per_row) {
        used[number(flags)] = std::min(used[number(flags)], stream_bytes(saturating_mul(flags_per_row, rows())));
    };
    flag_rows(F::constraints, out.n_constraints);
    flag_rows(F::variable_bounds, out.n_variable_bounds);
    out.complete = lists.holds(used);
}

}  // namespace orvane::ser

namespace orvane::ser {
template struct BasicSerSolutionV1<std::vector<std::int64_t>, std::vector<double>>;
}  // namespace orvane::ser
