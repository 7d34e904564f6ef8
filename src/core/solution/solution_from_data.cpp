// Solutions from samples given by name, from bitstring counts and from rows
// of unsigned integers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

#include "core/solution/bitstring_counts.hpp"
#include "core/solution/distinct_rows.hpp"
#include "core/solution/sample_dicts.hpp"
#include "core/solution/solution.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

namespace err = solution_error;

// One sentinel serves as no shape, no column and no name id, so none of those numbers may reach
// UINT32_MAX.
constexpr std::uint32_t kUnknown = UINT32_MAX;

/// A solution with a column and a name for every live variable of `env`,
/// in slot order, read under one lock.
Solution with_env_columns(const EnvHandle& env, std::size_t capacity) {
    // Column and name are appended in the same callback, so position k in samples and in
    // variable_names means the same variable. DictPlacer and the row loops below rely on that
    // pairing.
    Solution s;
    const auto locked = env.read();
    s.samples.reserve(locked->varcount());
    s.variable_names.reserve(locked->varcount());
    locked->for_each_live([&](std::size_t index, const VariableRecord& record) {
        // The id comes from the slot index, not from the column position: with live slots 0 and 2,
        // the second column is column 1 but carries the id of slot 2.
        s.add_empty_column(varid_from_index(index), record.vtype, capacity);
        s.variable_names.push_back(record.name);
    });
    return s;
}

/// Where the entries of one sample shape go: the column of each entry, the
/// first name no column has, and whether every column takes a value.
struct ShapePlan {
    // Starts as the sentinel, so the first sample placed finds no matching plan and builds one.
    std::uint32_t shape = kUnknown;
    // Runs parallel to the values of a sample of this shape, but only while first_unknown is
    // unset: names without a column are skipped and would shift the later entries.
    std::vector<std::uint32_t> columns;
    std::uint32_t first_unknown = kUnknown;  ///< a name id
    bool complete = false;
};

// Turns samples keyed by name into rows in column order. Names are resolved once per name id, and
// the plan of the last shape is kept, so a run of samples with the same keys pays for the key walk
// once; alternating shapes rebuild the plan at every change. Holds a reference to the dicts, which
// must outlive it.
class DictPlacer {
public:
    DictPlacer(const SampleDicts& dicts, const std::vector<std::string>& names) : dicts_(dicts) {
        TextMap<std::uint32_t> position;
        position.reserve(names.size());
        for (std::size_t k = 0; k < names.size(); ++k) position.emplace(names[k], static_cast<std::uint32_t>(k));
        column_of_name_.resize(dicts.name_count(), kUnknown);
        for (std::uint32_t id = 0; id < dicts.name_count(); ++id)
            if (const auto found = position.find(dicts.name(id)); found != position.end())
                column_of_name_[id] = found->second;
        // Zero means not covered yet: make_plan raises the generation to 1 before its first
        // comparison.
        stamp_.resize(names.size(), 0);
    }

    /// The row values of sample `i` in column order, or its error.
    std::expected<void, SolutionError> place(std::size_t i, std::vector<double>& row) {
        const std::uint32_t shape = dicts_.shape(i);
        if (shape != plan_.shape) make_plan(shape);
        // An unknown name is reported ahead of a missing one, so a sample with both faults gets
        // the unexpected-variable error.
        if (plan_.first_unknown != kUnknown)
            return std::unexpected(err::sample_unexpected_variable(dicts_.name(plan_.first_unknown)));
        if (!plan_.complete) return std::unexpected(err::sample_incorrect_length());
        const auto values = dicts_.values(i);
        // The caller reuses one buffer for all samples. Since a complete plan covers every column,
        // each entry is overwritten and nothing of the previous sample stays behind.
        for (std::size_t j = 0; j < values.size(); ++j) row[plan_.columns[j]] = values[j];
        return {};
    }

private:
    void make_plan(std::uint32_t shape) {
        plan_ = ShapePlan{shape, {}, kUnknown, false};
        // A new generation makes all old stamps stale at once, which spares clearing the vector
        // for every plan.
        ++generation_;
        std::size_t covered = 0;
        for (const std::uint32_t id : dicts_.shape_keys(shape)) {
            const std::uint32_t column = column_of_name_[id];
            if (column == kUnknown) {
                // Only the first unknown id is kept, since place reports a single name.
                if (plan_.first_unknown == kUnknown) plan_.first_unknown = id;
                continue;
            }
            // Counts distinct columns: with two columns, a shape that hits column 0 twice covers 1
            // of 2 and is not complete. Counting entries would accept it and leave column 1 with
            // an old value.
            if (stamp_[column] != generation_) {
                stamp_[column] = generation_;
                ++covered;
            }
            plan_.columns.push_back(column);
        }
        // stamp_ has one entry per column, so its size is the number to cover. Without columns, an
        // empty shape is complete.
        plan_.complete = covered == stamp_.size();
    }

    const SampleDicts& dicts_;
    std::vector<std::uint32_t> column_of_name_;
    std::vector<std::uint64_t> stamp_;
    std::uint64_t generation_ = 0;
    ShapePlan plan_;
};

/// Pushes `row` into the columns, one value each; a value that does not fit
/// fails (the record is dropped by the caller).
std::expected<void, SolutionError> push_values(Solution& s, std::span<const double> row) {
    for (std::size_t k = 0; k < row.size(); ++k)
        if (!s.samples[k].push_f64(row[k])) return std::unexpected(err::sample_incompatible_vtype());
    return {};
}

/// True when every byte is '0' or '1'; eight bytes at a time.
bool only_zeros_and_ones(std::string_view bits) {
    // '0' is 0x30 and '1' is 0x31, so the exclusive or leaves 0 or 1 in a good byte and the mask
    // clears that last bit. '2' (0x32) leaves 2, which survives the mask and marks the text as
    // bad.
    constexpr std::uint64_t kZeros = 0x3030303030303030ULL;
    constexpr std::uint64_t kAboveBitZero = 0xfefefefefefefefeULL;
    std::uint64_t bad = 0;
    std::size_t i = 0;
    for (; i + 8 <= bits.size(); i += 8) {
        std::uint64_t word = 0;
        // Copying allows a read from an unaligned address. Byte order does not matter, as every
        // byte gets the same test.
        std::memcpy(&word, bits.data() + i, 8);
        bad |= (word ^ kZeros) & kAboveBitZero;
    }
    // The tail of fewer than eight bytes gets the same test singly: ten characters are one word
    // and two single bytes.
    for (; i < bits.size(); ++i) bad |= (static_cast<unsigned char>(bits[i]) ^ 0x30u) & 0xfeu;
    return bad == 0;
}

}  // namespace

// Equal samples become one row with their counts added: samples A, B, A with counts 2, 1, 3 give
// the rows A and B with counts 5 and 1. Rows stand in the order of first appearance. Any error
// drops the whole record.
std::expected<Solution, SolutionError> Solution::from_dicts(const SampleDicts& dicts, const EnvHandle& env,
                                                            const std::optional<std::vector<std::uint64_t>>& counts,
                                                            const std::optional<std::vector<double>>& energies,
                                                            Sense sense, std::optional<Timing> timing,
                                                            IntegralValues integral_values) {
    Solution s = with_env_columns(env, dicts.size());
    s.sense = sense;
    if (dicts.empty()) return std::unexpected(err::empty_data());
    DictPlacer placer(dicts, s.variable_names);
    std::vector<Vtype> types;
    types.reserve(s.samples.size());
    for (const SampleColumn& c : s.samples) types.push_back(c.vtype());
    DistinctRows kept(types);
    std::vector<double> row(s.samples.size());
    // A row is a lookup among the distinct rows besides its values placed and pushed.
    const std::size_t row_work = work::kRow + work::kValue * row.size();
    InterruptCheck check;
    for (std::size_t i = 0; i < dicts.size(); ++i) {
        if (check.before(row_work)) return std::unexpected(interrupted_error<SolutionErrc>());
        if (auto placed = placer.place(i, row); !placed) return std::unexpected(std::move(placed.error()));
        // Rounding comes before the lookup, so 0.9999 and 1.0 in a Binary column meet in the same
        // row. std::round takes halves away from zero: 0.5 becomes 1 and -0.5 becomes -1.
        if (integral_values == IntegralValues::nearest)
            for (std::size_t k = 0; k < row.size(); ++k)
                if (types[k] != Vtype::Real) row[k] = std::round(row[k]);
        std::uint64_t count = 1;
        if (counts) {
            const auto c = entry(*counts, i);
            if (!c) return std::unexpected(c.error());
            count = *c;
        }
        const DistinctRows::Lookup earlier = kept.find(row);
        if (earlier.row) {
            // earlier.row is the row number given to keep below, which is also the index into
            // counts, because both advance once per new row.
            std::uint64_t& total = s.counts[*earlier.row];
            // Tested before adding, since unsigned addition would wrap silently: a total of
            // UINT64_MAX - 1 still takes a count of 1 but not of 2.
            if (total > UINT64_MAX - count) return std::unexpected(err::count_overflow(total, count));
            total += count;
            // A repeated sample leaves here, before its energy is looked up, so the row keeps the
            // energy of its first appearance.
            continue;
        }
        std::optional<double> energy;
        if (energies) {
            const auto e = entry(*energies, i);
            if (!e) return std::unexpected(e.error());
            energy = *e;
        }
        if (auto pushed = push_values(s, row); !pushed) return std::unexpected(std::move(pushed.error()));
        s.counts.push_back(count);
        if (energy) {
            if (!s.raw_energies) s.raw_energies.emplace();
            s.raw_energies->push_back(*energy);
        }
        // Must run before n_samples is raised: the old value is the zero-based number of the row
        // just pushed.
        kept.keep(earlier, row, s.n_samples);
        ++s.n_samples;
    }
    s.timing = std::move(timing);
    return s;
}

// Unlike from_dicts this merges nothing: bitstring i becomes row i, even when it equals an earlier
// one.
std::expected<Solution, SolutionError> Solution::from_counts(const BitstringCounts& data, const EnvHandle& env,
                                                             std::string_view bit_order,
                                                             std::optional<std::vector<double>> energies,
                                                             Sense sense, std::optional<Timing> timing) {
    Solution s;
    s.sense = sense;
    {
        const auto locked = env.read();
        // Walks the free slots too and refuses them, because bit positions stand for slots: a gap
        // would leave a bit without a variable.
        for (std::size_t index = 0; index < locked->slot_count(); ++index) {
            const VariableRecord& record = locked->slot(index);
            const bool usable = !locked->is_free(index) && (record.vtype == Vtype::Binary || record.vtype == Vtype::Spin);
            if (!usable) return std::unexpected(err::non_binary_environment());
            s.add_empty_column(varid_from_index(index), record.vtype, 0);
            s.variable_names.push_back(record.name);
        }
    }
    // With "RTL" the last character belongs to the first variable.
    const bool rtl = bit_order == "RTL";
    if (!rtl && bit_order != "LTR") return std::unexpected(err::invalid_bit_order());
    s.raw_energies = std::move(energies);

    // Every bitstring is checked in order first; the checked bytes then form
    // a row-major matrix, written into the columns a block of rows at a time.
    const std::size_t width = s.samples.size();
    const std::size_t rows = data.size();
    // Equal lengths are what lets the fill below treat the joined text as a matrix whose row i
    // starts at i * width.
    for (std::size_t i = 0; i < rows; ++i) {
        const std::string_view bits = data.bits(i);
        if (bits.size() != width) return std::unexpected(err::sample_incorrect_length());
        if (!only_zeros_and_ones(bits)) return std::unexpected(err::unexpected_bitstring_char());
    }
    const std::string_view matrix = data.all_bits();
    constexpr std::size_t kBlock = 256;
    // The fill writes through raw pointers, so every column needs its full length beforehand.
    for (SampleColumn& c : s.samples) std::visit([rows](auto& col) { col.data.resize(rows); }, c.storage());
    for (std::size_t first = 0; first < rows; first += kBlock) {
        const std::size_t n = std::min(kBlock, rows - first);
        for (std::size_t k = 0; k < width; ++k) {
            // Character of column k in the block's first row; adding r * width moves down the
            // rows. For width 3 and "RTL", column 0 starts at offset 2 and column 2 at offset 0.
            const char* source = matrix.data() + first * width + (rtl ? width - 1 - k : k);
            auto& storage = s.samples[k].storage();
            if (auto* b = std::get_if<ColElement<std::uint8_t>>(&storage)) {
                std::uint8_t* out = b->data.data() + first;
                for (std::size_t r = 0; r < n; ++r) out[r] = static_cast<std::uint8_t>(source[r * width] - '0');
            } else {
                std::int8_t* out = std::get<ColElement<std::int8_t>>(storage).data.data() + first;
                // Maps '0' to spin 1 and '1' to spin -1. The environment check above admits Binary
                // and Spin alone, so std::get finds the int8 column here.
                for (std::size_t r = 0; r < n; ++r) out[r] = static_cast<std::int8_t>(1 - 2 * (source[r * width] - '0'));
            }
        }
    }
    s.counts.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) s.counts.push_back(data.count(i));
    s.n_samples = rows;
    s.timing = std::move(timing);
    return s;
}

// Row i is paired with counts[i] up to the shorter list; entries beyond that are not looked at.
// Values are taken in slot order of the live variables, and equal rows stay separate.
std::expected<Solution, SolutionError> Solution::from_u64_rows(const std::vector<std::vector<std::uint64_t>>& rows,
                                                               const std::vector<std::uint64_t>& counts,
                                                               std::optional<Timing> timing, const EnvHandle& env) {
    Solution s = with_env_columns(env, rows.size());
    s.timing = std::move(timing);
    const std::size_t n = std::min(rows.size(), counts.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto& row = rows[i];
        if (row.size() != s.samples.size()) return std::unexpected(err::sample_incorrect_length());
        for (std::size_t k = 0; k < row.size(); ++k)
            if (!s.samples[k].push_u64(row[k])) return std::unexpected(err::sample_incompatible_vtype());
        s.counts.push_back(counts[i]);
        // Raised once the row's values and count are all stored, so it matches the column lengths
        // after every pass.
        ++s.n_samples;
    }
    return s;
}

}  // namespace orvane
