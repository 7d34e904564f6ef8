#include "serialization/convert/solution_v0.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "serialization/convert/solution_rows.hpp"
#include "serialization/convert/timing.hpp"

namespace orvane::ser {
namespace {

/// A position of a row that takes a value: its type code and column.
struct ValueSlot {
    std::uint8_t code;
    std::size_t column;
};

/// How many values the list of type `code` holds.
std::size_t list_size(const SolutionV0Read& m, std::uint8_t code) {
    switch (code) {
        case 0: return m.bins.size();
        case 1: return m.spins.size();
        case 2: return m.ints.size();
        default: return m.reals.size();
    }
}

/// Adds the columns of the type codes (step 2) and returns the positions
/// below sample_len that take a value. A column reserves no more values
/// than its list can give it: the list's values shared among the positions
/// of its type, at most one per row.
std::vector<ValueSlot> add_columns(Solution& s, const SolutionV0Read& m) {
    const Bytes& types = m.sample_types;
    const std::size_t filled = std::min<std::size_t>(m.sample_len, types.size());
    std::array<std::size_t, kRemovedTypeCode> per_type{};
    for (std::size_t p = 0; p < filled; ++p)
        if (types[p] < kRemovedTypeCode) ++per_type[types[p]];

    std::vector<ValueSlot> slots;
    for (std::size_t p = 0; p < types.size(); ++p) {
        const std::uint8_t code = types[p];
        if (code > kRemovedTypeCode) panic("issue");
        if (code == kRemovedTypeCode) continue;
        std::size_t capacity = 0;
        if (p < filled) {
            const std::size_t share = list_size(m, code) / per_type[code] + 1;
            capacity = static_cast<std::size_t>(std::min<std::uint64_t>(m.num_samples, share));
            slots.push_back({code, s.samples.size()});
        }
        s.add_empty_column(varid_from_index(p), static_cast<Vtype>(code), capacity);
    }
    return slots;
}

/// Step 4: the values row by row through the slots; the first position past
/// the type codes fails at the end of row 0.
void fill_values(Solution& s, const SolutionV0Read& m, const std::vector<ValueSlot>& slots) {
    const bool runs_past_types = m.sample_len > m.sample_types.size();
    if (slots.empty() && !runs_past_types) return;  // no position takes a value: rows cost nothing
    std::size_t next_bin = 0, next_spin = 0, next_int = 0, next_real = 0;
    const auto next = [](const auto& list, std::size_t& cursor) {
        if (cursor >= list.size()) [[unlikely]] panic_index_out_of_bounds(list.size(), cursor);
        return list[cursor++];
    };
    for (std::uint64_t row = 0; row < m.num_samples; ++row) {
        for (const ValueSlot& slot : slots) {
            SampleColumn& column = s.samples[slot.column];
            PushResult pushed;
            switch (slot.code) {
                case 0: pushed = column.push_u8(next(m.bins, next_bin)); break;
                case 1: {
                    const std::int32_t v = next(m.spins, next_spin);
                    if (!std::in_range<std::int8_t>(v)) [[unlikely]]
                        panic("called `Result::unwrap()` on an `Err` value: TryFromIntError(())");
                    pushed = column.push_i8(static_cast<std::int8_t>(v));
                    break;
                }
                case 2: pushed = column.push_i64(next(m.ints, next_int)); break;
                default: pushed = column.push_f64(next(m.reals, next_real)); break;
            }
            if (!pushed) [[unlikely]] panic("something went wrong: SampleIncompatibleVtypeErr");
        }
        if (runs_past_types) panic_index_out_of_bounds(m.sample_types.size(), m.sample_types.size());
    }
}

/// The rows of flags when every row carries its vector; otherwise none.
std::optional<std::vector<FlagRow>> flag_rows(const std::vector<OptBoolVec>& rows) {
    if (!std::ranges::all_of(rows, [](const OptBoolVec& r) { return r.vector.has_value(); })) return std::nullopt;
    std::vector<FlagRow> out;
    out.reserve(rows.size());
    for (const OptBoolVec& r : rows) out.push_back(r.vector->values);
    return out;
}

/// Max when some feasible row has an objective value that is not at least
/// that of the best row (smaller, or either NaN); Min otherwise. A best row
/// past the objective values panics whatever the flags hold.
Sense inferred_sense(const Solution& s) {
    if (!s.best_sample_idx || !s.obj_values) return Sense::Min;
    const std::vector<double>& obj = *s.obj_values;
    if (*s.best_sample_idx >= obj.size()) panic_index_out_of_bounds(obj.size(), *s.best_sample_idx);
    if (!s.feasible) return Sense::Min;
    const double best = obj[*s.best_sample_idx];
    const std::size_t rows = std::min(s.feasible->size(), obj.size());
    for (std::size_t r = 0; r < rows; ++r)
        if ((*s.feasible)[r] && !(obj[r] >= best)) return Sense::Max;
    return Sense::Min;
}

}  // namespace

std::expected<Solution, SerError> solution_from_read_v0(SolutionV0Read& m) {
    if (auto refused = failure_by_counts(m)) return std::unexpected(std::move(*refused));

    Solution s;
    const std::vector<ValueSlot> slots = add_columns(s, m);
    s.counts = std::move(m.counts);
    s.n_samples = m.num_samples;
    if (m.num_samples != 0 && m.sample_len != 0) fill_values(s, m, slots);

    if (std::ranges::all_of(m.has_obj_value, std::identity{})) s.obj_values = std::move(m.obj_values);
    if (std::ranges::all_of(m.has_raw_energy, std::identity{})) s.raw_energies = std::move(m.raw_energies);
    s.best_sample_idx = m.best_sample_idx;
    if (m.timing) {
        if (!*m.timing) return std::unexpected(ser_error::from_wire(m.timing->error()));
        s.timing = timing_from_ser(**m.timing);
    }
    s.variable_names = std::move(m.variable_names);
    s.constraints = flag_rows(m.constraints);
    s.variable_bounds = flag_rows(m.variable_bounds);
    if (s.constraints && s.variable_bounds) s.feasible = rows_feasible(*s.constraints, *s.variable_bounds);

    if (m.sense) {
        const std::optional<Sense> sense = parse_sense(*m.sense);
        if (!sense) return std::unexpected(ser_error::unknown_sense());
        s.sense = *sense;
    } else {
        s.sense = inferred_sense(s);
    }
    return s;
}

Outcome<Solution> read_solution_v0(wire::Reader<SolutionV0Field>& r, DecodePass& pass) {
    SolutionV0Read m;
    read_solution_v0_message(r, pass, m);
    if (r.failed()) return ser_error::from_wire(r.error());
    if (!m.complete) return Outcome<Solution>::incomplete();
    return converted([&] { return solution_from_read_v0(m); });
}

}  // namespace orvane::ser
