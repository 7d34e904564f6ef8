#include "serialization/messages/solution_v0_message.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "serialization/convert/solution_rows.hpp"
#include "serialization/read/bounded_sinks.hpp"
#include "serialization/read/held_lists.hpp"
#include "serialization/wire/reader.hpp"

namespace orvane::ser {
namespace {

using F = SolutionV0Field;

/// The positions of each kind below `filled` (0 to 3), and the columns (4).
std::array<std::uint64_t, 5> positions_below(const Bytes& types, std::size_t filled) {
    std::array<std::uint64_t, 5> out{};
    for (std::size_t p = 0; p < types.size(); ++p) {
        const std::uint8_t code = types[p];
        if (code != kRemovedTypeCode) ++out[4];
        if (p < filled && code < kRemovedTypeCode) ++out[code];
    }
    return out;
}

/// The positions of each kind below sample_len (0 to 3), and the columns (4).
std::array<std::uint64_t, 5> positions(const SolutionV0Read& m) {
    return positions_below(m.sample_types, std::min<std::size_t>(m.sample_len, m.sample_types.size()));
}

/// Whether the flags of the row being read are held: a row held past the
/// rows its message uses pays for its flags as they arrive (a byte for
/// eight), and is left out once the margin cannot.
struct RowHold {
    bool holds;
    HeldLists& lists;
    ListIndex list;
    std::uint64_t rows_used;

    /// Whether `n` more flags of the row are held.
    bool more(std::size_t n) {
        if (holds && !lists.pay_more(list, rows_used, (std::uint64_t{n} + 7) / 8)) holds = false;
        return holds;
    }
};

/// The flags of one occurrence of a row's values, appended to `out` while `hold` holds them.
struct RowFlags {
    std::vector<bool>& out;
    RowHold& hold;

    // Every value comes to take(): the row decides there whether it keeps it.
    static constexpr std::uint64_t room() noexcept { return UINT64_MAX; }
    void take(ByteView run, std::size_t n) {
        if (!hold.more(n)) return;
        wire::decode_each(run, n, [&](std::uint64_t v) { out.push_back(v != 0); });
    }
    static constexpr void pass(std::size_t) noexcept {}
};

void read_bool_vec(wire::Reader<BoolVecField>& r, BoolVec& out, RowHold& hold) {
    while (r.next()) {
        RowFlags sink{out.values, hold};
        r.varints(sink);
    }
}

void read_opt_bool_vec(wire::Reader<OptBoolVecField>& r, OptBoolVec& out, RowHold& hold) {
    while (r.next()) {
        // A second occurrence merges into the first: its flags are appended.
        if (!out.vector) out.vector.emplace();
        r.message<BoolVecField>([&](wire::Reader<BoolVecField>& inner) { read_bool_vec(inner, *out.vector, hold); });
    }
}

/// Reads the flag row of the current field. A row without flags makes the
/// whole field absent, whatever the others hold: once one is read it is the
/// only row kept, and the rows after it are read but not kept. Rows past
/// R are held only as far as the margin pays for them and their flags.
template <wire::FieldEnum F>
void read_flag_row(wire::Reader<F>& r, std::vector<OptBoolVec>& rows, HeldLists& lists, ListIndex list,
                   std::uint64_t rows_used) {
    const bool absent = !rows.empty() && !rows.back().vector;
    RowHold hold{!absent && lists.room(list, rows_used, sizeof(OptBoolVec)) != 0, lists, list, rows_used};
    OptBoolVec row;
    r.template message<OptBoolVecField>(
        [&](wire::Reader<OptBoolVecField>& inner) { read_opt_bool_vec(inner, row, hold); });
    if (!hold.holds) {
        lists.left_out(list, 1);
        // The first row without flags decides alone, wherever it is.
        if (!absent && !row.vector) {
            rows.clear();
            rows.push_back(std::move(row));
        }
        return;
    }
    lists.held(list, 1, rows_used, sizeof(OptBoolVec));
    if (!row.vector) rows.clear();
    rows.push_back(std::move(row));
}

}  // namespace

std::uint64_t solution_v0_bound(SolutionV0Field list, const SolutionV0Read& m,
                                const std::array<std::uint64_t, 5>& positions) noexcept {
    const std::uint64_t rows = m.num_samples;
    // R values per position of their kind, when rows and positions take any.
    const auto values = [&](std::size_t code) {
        return rows == 0 || m.sample_len == 0 ? 0 : saturating_mul(positions[code], rows);
    };
    switch (list) {
        case F::num_samples:
        case F::sample_len:
        case F::best_sample_idx:
        case F::timing:
        case F::sense: return 0;
        case F::sample_types: return UINT64_MAX;
        case F::bins: return values(0);
        case F::spins: return values(1);
        case F::ints: return values(2);
        case F::reals: return values(3);
        case F::counts:
        case F::obj_values:
        case F::has_obj_value:
        case F::raw_energies:
        case F::has_raw_energy:
        case F::constraints:
        case F::variable_bounds: return rows;
        case F::variable_names: return positions[4];
    }
    return 0;
}

std::optional<SerError> failure_by_counts(const SolutionV0Read& m) {
    if (const auto rows_fit = check_num_samples(m.num_samples, m.size); !rows_fit) return rows_fit.error();
    const std::array<std::uint64_t, 5> at = positions(m);
    return first_unused_list<F>(m.seen, {F::bins, F::spins, F::ints, F::reals, F::counts, F::obj_values,
                                         F::has_obj_value, F::raw_energies, F::has_raw_energy, F::variable_names,
                                         F::constraints, F::variable_bounds},
                                [&](F list) { return solution_v0_bound(list, m, at); });
}

namespace {

/// The fields of a layout-0 message into `out`, each list held as far as
/// `lists` allows.
void read_fields(wire::Reader<F>& r, HeldLists& lists, SolutionV0Read& out) {
    // While reading, the positions of every code bound the lists, whatever
    // sample_len says, so that they are counted once per type list and not
    // again for each occurrence of sample_len or of a list; the counts check
    // them exactly at the end.
    std::array<std::uint64_t, 5> at{};
    const auto bound = [&](F list) { return solution_v0_bound(list, out, at); };
    const auto doubles = [&](F field, std::vector<double>& target) {
        BoundedDoubles sink{lists, field, bound(field), target};
        r.doubles(sink);
    };
    const auto flags = [&](F field, std::vector<std::uint8_t>& target) {
        BoundedVarints<std::uint8_t, wire::AsFlag> sink{lists, field, bound(field), target};
        r.varints(sink);
    };
    while (r.next()) {
        switch (r.tag()) {
            case F::num_samples: r.uint64(out.num_samples); break;
            case F::sample_len: r.uint32(out.sample_len); break;
            case F::sample_types:
                // Every code makes a column: all are held.
                out.sample_types.clear();
                r.record_pieces([&](const std::uint8_t* bytes, std::size_t n) {
                    out.sample_types.insert(out.sample_types.end(), bytes, bytes + n);
                });
                at = positions_below(out.sample_types, out.sample_types.size());
                break;
            case F::bins: {
                out.bins.clear();
                lists.restart(F::bins);
                BoundedBytes sink{lists, F::bins, bound(F::bins), out.bins};
                r.record_bytes(sink);
                break;
            }
            case F::spins: {
                BoundedVarints<std::int32_t, wire::AsI32> sink{lists, F::spins, bound(F::spins), out.spins};
                r.varints(sink);
                break;
            }
            case F::ints: {
                BoundedVarints<std::int64_t, wire::AsI64> sink{lists, F::ints, bound(F::ints), out.ints};
                r.varints(sink);
                break;
            }
            case F::reals: doubles(F::reals, out.reals); break;
            case F::counts: {
                BoundedVarints<std::uint64_t, wire::AsU64> sink{lists, F::counts, bound(F::counts), out.counts};
                r.varints(sink);
                break;
            }
            case F::obj_values: doubles(F::obj_values, out.obj_values); break;
            case F::has_obj_value: flags(F::has_obj_value, out.has_obj_value); break;
            case F::raw_energies: doubles(F::raw_energies, out.raw_energies); break;
            case F::has_raw_energy: flags(F::has_raw_energy, out.has_raw_energy); break;
            case F::best_sample_idx: r.uint64(out.best_sample_idx); break;
            case F::timing: read_own_timing(r, out.timing); break;
            case F::variable_names: {
                BoundedTexts sink{lists, F::variable_names, bound(F::variable_names), out.variable_names};
                r.strings(sink);
                break;
            }
            case F::constraints:
                read_flag_row(r, out.constraints, lists, F::constraints, bound(F::constraints));
                break;
            case F::variable_bounds:
                read_flag_row(r, out.variable_bounds, lists, F::variable_bounds, bound(F::variable_bounds));
                break;
            case F::sense: {
                std::string sense;
                r.short_string(sense, 8);
                if (!r.failed()) out.sense = std::move(sense);
                break;
            }
        }
    }
}

}  // namespace

void read_solution_v0_message(wire::Reader<SolutionV0Field>& r, DecodePass& pass, SolutionV0Read& out) {
    HeldLists lists(pass, r.offset(), r.record_length());
    read_fields(r, lists, out);
    if (r.failed()) return;
    out.size = r.offset();
    out.seen = lists.seen_counts();
    // A message its counts refuse needs nothing more; the others use each
    // list as far as its bound (exactly, with the positions below sample_len).
    if (failure_by_counts(out)) return;
    const std::array<std::uint64_t, 5> exact = positions(out);
    ListLimits used = limits_of<F>([&](F list) { return solution_v0_bound(list, out, exact); });
    // Of the flag rows, after one without flags none is kept.
    const auto flag_rows = [&](F field, const std::vector<OptBoolVec>& kept) {
        if (!kept.empty() && !kept.back().vector) used[field] = 0;
    };
    flag_rows(F::constraints, out.constraints);
    flag_rows(F::variable_bounds, out.variable_bounds);
    out.complete = lists.holds(used);
}

}  // namespace orvane::ser
