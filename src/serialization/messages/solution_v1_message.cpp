/*
 * Reads a layout-1 solution into a SolutionV1Read, limiting each list by what the rest of the
 * message can use. The read loop takes fields in whatever order they come and gives most lists a
 * sink whose limit solution_v1_bound works out from the rows, type codes and flag counts read so
 * far. After the input ends, the same bounds, now final, serve to refuse the message or to tell
 * whether enough of it was held.
 */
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

namespace {

using F = SolutionV1Field;

/// The type codes, each counted by its kind: every one makes a column
/// (but a removed variable's), whether names come for it or not.
struct TypeCodes {
    SolutionV1Read& m;

    // Adds to what is already there, so a record may come in several pieces; the reader clears
    // codes and totals before each new record.
    void operator()(const std::uint8_t* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (bytes[i] == kRemovedTypeCode) continue;
            // Codes 0, 0, 2, 4 (removed) and 9 give totals of 2, 0, 1, 0, 1: slot 4 gathers the
            // codes past the removed one, which still count as columns for the names.
            ++m.columns_total[bytes[i] < kRemovedTypeCode ? bytes[i] : 4];
        }
        m.sample_types.insert(m.sample_types.end(), bytes, bytes + n);
    }
};

}  // namespace

std::uint64_t solution_v1_bound(SolutionV1Field list, const SolutionV1Read& m) noexcept {
    const std::uint64_t rows = m.num_samples;
    const std::uint64_t* cols = m.columns_total;
    switch (list) {
        case F::num_samples:
        case F::sense:
        case F::timing:
        case F::n_bins:
        case F::n_spins:
        case F::best_sample_idx:
        case F::n_constraints:
        case F::n_variable_bounds: return 0;
        case F::sample_types: return UINT64_MAX;
        case F::variable_names: return cols[0] + cols[1] + cols[2] + cols[3] + cols[4];
        // A stream holds one bit per value: 3 Binary columns over 5 rows are 15 bits, so 2 bytes.
        // The product saturates because a wrapped one could turn a huge row count into a small
        // bound.
        case F::bins: return stream_bytes(saturating_mul(cols[0], rows));
        case F::spins: return stream_bytes(saturating_mul(cols[1], rows));
        case F::ints: return saturating_mul(cols[2], rows);
        case F::reals: return saturating_mul(cols[3], rows);
        case F::counts:
        case F::obj_values:
        case F::raw_energies: return rows;
        case F::constraints: return stream_bytes(saturating_mul(m.n_constraints, rows));
        case F::variable_bounds: return stream_bytes(saturating_mul(m.n_variable_bounds, rows));
    }
    return 0;
}

// Uses size and seen, which the reader sets only after its loop, so it has no meaning while fields
// are still arriving.
std::optional<SerError> failure_by_counts(const SolutionV1Read& m) {
    const std::optional<Sense> sense = parse_sense(m.sense);
    if (!sense) return ser_error::unknown_sense();
    if (const auto rows_fit = check_num_samples(m.num_samples, m.size); !rows_fit) return rows_fit.error();
    // Flag bytes past R rows are no failure: the writer leaves them where rows differ in length.
    return first_unused_list<F>(m.seen, {F::variable_names, F::bins, F::spins, F::ints, F::reals, F::counts,
                                         F::obj_values, F::raw_energies},
                                [&](F list) { return solution_v1_bound(list, m); });
}

void read_solution_v1_message(wire::Reader<SolutionV1Field>& r, DecodePass& pass, SolutionV1Read& out) {
    HeldLists lists(pass, r.offset(), r.record_length());
    const auto rows = [&] { return out.num_samples; };
    // Worked out anew at each use: with 2 Integer columns and 10 rows, ints may use 20 values, but
    // 0 while num_samples has not been read.
    const auto bound = [&](F list) { return solution_v1_bound(list, out); };
    const auto bytes = [&](F field, Bytes& target) {
        // A field that reads its last occurrence: another one starts it anew.
        target.clear();
        // The count restarts together with the bytes; otherwise seen would add up both occurrences
        // and could get a message refused whose last one fits.
        lists.restart(field);
        BoundedBytes sink{lists, field, bound(field), target};
        r.record_bytes(sink);
    };
    // Clears nothing, unlike the byte fields: packed numbers may be split over several records
    // that together make one list.
    const auto per_row = [&](F field, std::vector<double>& target) {
        BoundedDoubles sink{lists, field, bound(field), target};
        r.doubles(sink);
    };
    while (r.next()) {
        switch (r.tag()) {
            case F::num_samples: r.uint64(out.num_samples); break;
            case F::variable_names: {
                BoundedTexts sink{lists, F::variable_names, bound(F::variable_names), out.variable_names};
                r.strings(sink);
                break;
            }
            case F::sense: r.short_string(out.sense, 8); break;
            case F::timing:
                read_own_timing(r, out.timing);
                break;
            case F::sample_types: {
                // Codes and totals restart together, or a second record of two Binary codes would
                // leave four Binary columns counted and double the bounds.
                out.sample_types.clear();
                std::fill(std::begin(out.columns_total), std::end(out.columns_total), 0);
                TypeCodes sink{out};
                r.record_pieces(sink);
                break;
            }
            case F::bins: bytes(F::bins, out.bins); break;
            case F::n_bins: r.uint64(out.n_bins); break;
            case F::spins: bytes(F::spins, out.spins); break;
            case F::n_spins: r.uint64(out.n_spins); break;
            case F::ints: {
                out.ints.cut_at(rows());
                ColumnVarints sink{lists, F::ints, bound(F::ints), out.ints};
                r.varints(sink);
                break;
            }
            case F::reals: {
                out.reals.cut_at(rows());
                ColumnDoubles sink{lists, F::reals, bound(F::reals), out.reals};
                r.doubles(sink);
                break;
            }
            case F::counts: {
                BoundedVarints<std::uint64_t, wire::AsU64> sink{lists, F::counts, bound(F::counts), out.counts};
                r.varints(sink);
                break;
            }
            case F::obj_values: per_row(F::obj_values, out.obj_values); break;
            case F::raw_energies: per_row(F::raw_energies, out.raw_energies); break;
            case F::best_sample_idx: r.uint64(out.best_sample_idx); break;
            case F::constraints: bytes(F::constraints, out.constraints); break;
            case F::n_constraints: r.uint64(out.n_constraints); break;
            case F::variable_bounds: bytes(F::variable_bounds, out.variable_bounds); break;
            case F::n_variable_bounds: r.uint64(out.n_variable_bounds); break;
        }
    }
    // A failed read leaves size, seen and complete as they were, so complete says nothing until
    // r.failed() has been ruled out.
    if (r.failed()) return;
    out.size = r.offset();
    out.seen = lists.seen_counts();
    // TypeCodes bypasses the held lists, so its count is entered by hand.
    out.seen[F::sample_types] = out.sample_types.size();
    // A message its counts refuse needs nothing more; the others use each
    // list as far as its bound (flag bits past R rows of the last row's
    // length are dropped, as the writer may leave them).
    if (failure_by_counts(out)) return;
    // The bounds are computed again because the writer puts the names before the type codes, and
    // each flag stream before its number per row: their bounds were still 0 when they were read.
    out.complete = lists.holds(limits_of<F>([&](F list) { return solution_v1_bound(list, out); }));
}

}  // namespace orvane::ser

