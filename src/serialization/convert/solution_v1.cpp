#include "serialization/convert/solution_v1.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/panic.hpp"
#include "core/util/interrupt.hpp"
#include "serialization/convert/bit_stream.hpp"
#include "serialization/convert/solution_rows.hpp"
#include "serialization/convert/timing.hpp"

namespace orvane::ser {
namespace {

// ---------------------------------------------------------------- writing

/// Non-zero for a Binary value other than 0 and 1.
constexpr std::uint8_t binary_off(std::uint8_t v) noexcept { return v & 0xFE; }
/// Non-zero for a Spin value other than -1 and 1 (which v + 1 turns into 0 and 2).
constexpr std::uint8_t spin_off(std::int8_t v) noexcept {
    return static_cast<std::uint8_t>(static_cast<std::uint8_t>(v + 1) & 0xFD);
}
static_assert(binary_off(0) == 0 && binary_off(1) == 0 && binary_off(2) != 0 && binary_off(255) != 0);
static_assert(spin_off(-1) == 0 && spin_off(1) == 0 && spin_off(0) != 0 && spin_off(2) != 0 && spin_off(-128) != 0 &&
              spin_off(127) != 0 && spin_off(-3) != 0);

/// The first row of `data` where `off(v)` is not zero: an OR over `off`
/// (which vectorizes) finds out whether to search at all, since refusals
/// are rare. O(n).
template <class List, class Off>
std::optional<std::size_t> first_row_where(const List& data, Off off) {
    std::uint8_t any = 0;
    for (const auto v : data) any |= off(v);
    if (any == 0) return std::nullopt;
    return static_cast<std::size_t>(std::ranges::find_if(data, [&](auto v) { return off(v) != 0; }) - data.begin());
}

/// The first Binary value other than 0 and 1 or Spin value other than -1
/// and 1, in column, then row order, as the error that refuses it.
std::optional<SerError> refused_value(const Solution& s) {
    InterruptCheck check;
    for (std::size_t k = 0; k < s.samples.size(); ++k) {
        if (check.before(s.samples[k].size())) return ser_error::interrupted();
        const auto& storage = s.samples[k].storage();
        if (const auto* col = std::get_if<ColElement<std::uint8_t>>(&storage)) {
            if (const auto row = first_row_where(col->data, [](std::uint8_t v) { return binary_off(v); })) {
                const auto name = s.name(k);
                if (!name) return ser_error::solution_panic(name.error().text);
                return ser_error::binary_not_encodable(**name, col->data[*row], *row);
            }
        } else if (const auto* spins = std::get_if<ColElement<std::int8_t>>(&storage)) {
            if (const auto row = first_row_where(spins->data, [](std::int8_t v) { return spin_off(v); })) {
                const auto name = s.name(k);
                if (!name) return ser_error::solution_panic(name.error().text);
                return ser_error::spin_not_encodable(**name, spins->data[*row], *row);
            }
        }
    }
    return std::nullopt;
}

/// The flags of all rows, row after row, and the length of the last row.
void write_flags(const std::vector<FlagRow>& rows, Bytes& stream, std::uint64_t& per_row) {
    std::uint64_t bits = 0;
    for (const FlagRow& row : rows) bits += row.size();
    BitStreamWriter writer(bits);
    for (const FlagRow& row : rows) writer.append_flags(row);
    stream = std::move(writer).finish();
    per_row = rows.empty() ? 0 : rows.back().size();
}

// ---------------------------------------------------------------- reading

/// The next `count` values of a list of `available`: their first position,
/// advancing `next`; a list too short is the range-end panic.
std::uint64_t take(std::uint64_t& next, std::uint64_t count, std::uint64_t available) {
    if (count > available - next) [[unlikely]] {
        std::uint64_t end = 0;
        panic_range_end(__builtin_add_overflow(next, count, &end) ? UINT64_MAX : end, available);
    }
    const std::uint64_t first = next;
    next += count;
    return first;
}

/// Rows of `per_row` flags from `stream`: the stream cut to per_row · R bits
/// (or what it holds), an incomplete last row dropped; none when per_row is 0.
std::optional<std::vector<FlagRow>> read_flag_rows(const Bytes& stream, std::uint64_t per_row, std::uint64_t rows) {
    if (per_row == 0) return std::nullopt;
    const std::uint64_t bits = std::min(saturating_mul(per_row, rows), saturating_mul(stream.size(), 8));
    const std::uint64_t complete = bits / per_row;
    std::vector<FlagRow> out;
    out.reserve(complete);
    for (std::uint64_t r = 0; r < complete; ++r) {
        FlagRow row;
        unpack_flags(stream, r * per_row, per_row, row);
        out.push_back(std::move(row));
    }
    return out;
}

/// The column of type code `code` at `position`, with its R values taken
/// from the message's lists in order.
struct ColumnReader {
    SolutionV1Read& m;
    std::uint64_t rows;
    std::uint64_t bin_bits;
    std::uint64_t spin_bits;
    std::uint64_t next_bin = 0, next_spin = 0, next_int = 0, next_real = 0;

    SampleColumn binary(VarId id) {
        const std::uint64_t first = take(next_bin, rows, bin_bits);
        ColElement<std::uint8_t> e{id, {}};
        unpack_binary(m.bins, first, rows, e.data);
        return SampleColumn(std::move(e));
    }
    SampleColumn spin(VarId id) {
        const std::uint64_t first = take(next_spin, rows, spin_bits);
        ColElement<std::int8_t> e{id, {}};
        unpack_spin(m.spins, first, rows, e.data);
        return SampleColumn(std::move(e));
    }
    SampleColumn integer(VarId id) {
        const std::uint64_t first = take(next_int, rows, m.ints.size());
        return SampleColumn(ColElement<std::int64_t>{id, m.ints.take(first, rows)});
    }
    SampleColumn real(VarId id) {
        const std::uint64_t first = take(next_real, rows, m.reals.size());
        return SampleColumn(ColElement<double>{id, m.reals.take(first, rows)});
    }
};

}  // namespace

std::expected<SolutionV1Parts, SerError> solution_v1_parts(const Solution& s) {
    SolutionV1Parts m;
    m.num_samples = s.n_samples;
    m.variable_names = s.variable_names;
    m.sense = sense_text(s.sense);
    if (s.timing) {
        auto timing = timing_to_ser(*s.timing);
        if (!timing) return std::unexpected(std::move(timing.error()));
        m.timing = timing->encode();
    }
    if (auto refused = refused_value(s)) return std::unexpected(std::move(*refused));
    // Every column takes exactly one value per row in the layout; a column of
    // another length (which only a short version-0 blob can leave behind)
    // would make a blob that reads back as other values or not at all.
    for (std::size_t k = 0; k < s.samples.size(); ++k) {
        if (s.samples[k].size() != s.n_samples) [[unlikely]]
            return std::unexpected(ser_error::solution_panic(
                "column " + std::to_string(k) + " holds " + std::to_string(s.samples[k].size()) +
                " values but the solution has " + std::to_string(s.n_samples) + " rows"));
    }
    m.best_sample_idx = s.best_sample_idx;
    m.counts = s.counts;
    if (s.obj_values) m.obj_values = *s.obj_values;
    if (s.raw_energies) m.raw_energies = *s.raw_energies;

    std::uint64_t bin_bits = 0, spin_bits = 0;
    for (const SampleColumn& c : s.samples) {
        switch (c.vtype()) {
            case Vtype::Binary: ++m.n_bins, bin_bits += c.size(); break;
            case Vtype::Spin: ++m.n_spins, spin_bits += c.size(); break;
            case Vtype::Integer:
            case Vtype::Real:
            case Vtype::Ghost: break;
        }
    }
    m.sample_types.reserve(s.samples.size());
    BitStreamWriter bins(bin_bits), spins(spin_bits);
    InterruptCheck check;
    for (const SampleColumn& c : s.samples) {
        if (check.before(c.size())) return std::unexpected(ser_error::interrupted());
        m.sample_types.push_back(static_cast<std::uint8_t>(c.vtype()));
        std::visit(
            [&](const auto& col) {
                using T = typename std::remove_cvref_t<decltype(col)>::value_type;
                if constexpr (std::is_same_v<T, std::uint8_t>) bins.append_binary(col.data);
                else if constexpr (std::is_same_v<T, std::int8_t>) spins.append_spin(col.data);
                else if constexpr (std::is_same_v<T, std::int64_t>) m.ints.emplace_back(col.data);
                else m.reals.emplace_back(col.data);
            },
            c.storage());
    }
    m.bins = std::move(bins).finish();
    m.spins = std::move(spins).finish();
    if (s.constraints) write_flags(*s.constraints, m.constraints, m.n_constraints);
    if (s.variable_bounds) write_flags(*s.variable_bounds, m.variable_bounds, m.n_variable_bounds);
    return m;
}

std::expected<Solution, SerError> solution_from_read_v1(SolutionV1Read& m) {
    if (auto refused = failure_by_counts(m)) return std::unexpected(std::move(*refused));
    const std::uint64_t rows = m.num_samples;

    Solution s;
    s.best_sample_idx = m.best_sample_idx;
    s.counts = std::move(m.counts);
    s.variable_names = std::move(m.variable_names);
    if (!m.obj_values.empty()) s.obj_values = std::move(m.obj_values);
    if (!m.raw_energies.empty()) s.raw_energies = std::move(m.raw_energies);
    s.n_samples = rows;
    s.sense = *parse_sense(m.sense);
    if (m.timing) {
        if (!*m.timing) return std::unexpected(ser_error::from_wire(m.timing->error()));
        s.timing = timing_from_ser(**m.timing);
    }

    ColumnReader read{m, rows, std::min(saturating_mul(m.n_bins, rows), saturating_mul(m.bins.size(), 8)),
                      std::min(saturating_mul(m.n_spins, rows), saturating_mul(m.spins.size(), 8))};
    s.samples.reserve(m.sample_types.size());
    InterruptCheck check;
    for (std::size_t i = 0; i < m.sample_types.size(); ++i) {
        if (check.before(rows)) return std::unexpected(ser_error::interrupted());
        switch (m.sample_types[i]) {
            case 0: s.samples.push_back(read.binary(varid_from_index(i))); break;
            case 1: s.samples.push_back(read.spin(varid_from_index(i))); break;
            case 2: s.samples.push_back(read.integer(varid_from_index(i))); break;
            case 3: s.samples.push_back(read.real(varid_from_index(i))); break;
            case kRemovedTypeCode: break;  // no column, no values
            default: panic("issue");
        }
    }

    s.constraints = read_flag_rows(m.constraints, m.n_constraints, rows);
    s.variable_bounds = read_flag_rows(m.variable_bounds, m.n_variable_bounds, rows);
    if (s.constraints && s.variable_bounds) s.feasible = rows_feasible(*s.constraints, *s.variable_bounds);
    else if (s.constraints) s.feasible = rows_feasible(*s.constraints);
    else if (s.variable_bounds) s.feasible = rows_feasible(*s.variable_bounds);
    return s;
}

Outcome<Solution> read_solution_v1(wire::Reader<SolutionV1Field>& r, DecodePass& pass) {
    SolutionV1Read m;
    read_solution_v1_message(r, pass, m);
    if (r.failed()) return ser_error::from_wire(r.error());
    if (!m.complete) return Outcome<Solution>::incomplete();
    return converted([&] { return solution_from_read_v1(m); });
}

}  // namespace orvane::ser
