/*
 * Implements a record's row appends, checked reads, name map, equality and interruptible copy.
 * push_row puts one value in each column and only then adds the count and raises n_samples, so the
 * columns must exist before the first row. Reads test the index first and return a SolutionError
 * in place of a value past the end; the pointers they return point into the record and last only
 * until its lists change. The interruptible copy goes field by field through InterruptibleCopy,
 * with one InterruptCheck shared by the fields.
 */
#include "core/solution/solution.hpp"

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "core/util/interrupt.hpp"

namespace orvane {
namespace {

/// The copy of one field for clone_interruptibly: a list in runs of its
/// entries, each run after a check of `check`, a column after a check of its
/// values; false when told to stop, the field then partly copied.
struct InterruptibleCopy {
    InterruptCheck& check;

    bool operator()(const std::vector<SampleColumn>& from, std::vector<SampleColumn>& to) const {
        to.reserve(from.size());
        for (const SampleColumn& column : from) {
            if (check.before(work::kTerm + work::kElement * column.size())) return false;
            to.push_back(column);
        }
        return true;
    }
    template <class T>
    bool operator()(const std::vector<T>& from, std::vector<T>& to) const {
        // An entry that is a list or a text of its own (a flag row, a name) is a block of memory to allocate.
        constexpr std::size_t entry_work = std::is_trivially_copyable_v<T> ? work::kElement : work::kTerm;
        to.reserve(from.size());
        // in_runs reports true when told to stop, hence the negation. Each run is appended behind
        // the one before, so `to` must start out empty for the entries to keep their indices.
        return !check.in_runs(from.size(), entry_work, [&](std::size_t first, std::size_t end) {
            to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(first),
                      from.begin() + static_cast<std::ptrdiff_t>(end));
        });
    }
    template <class T>
    bool operator()(const std::optional<T>& from, std::optional<T>& to) const {
        // An absent field counts as copied and leaves `to` as it was, empty in a new record.
        // Otherwise emplace() makes an empty value and the inner call picks the overload for its
        // type, so an optional list is copied in runs too.
        return !from || (*this)(*from, to.emplace());
    }
    template <class T>
    bool operator()(const T& from, T& to) const {
        to = from;
        return true;
    }
};

}  // namespace

template <class Copy>
bool Solution::copy_fields(const Solution& from, Solution& to, Copy&& copy) {
    // Bound by name, so that a field added to the record and not here fails to compile.
    const auto& [samples, counts, raw_energies, obj_values, constraints, variable_bounds, feasible, best_sample_idx,
                 timing, n_samples, variable_names, sense] = from;
    return copy(samples, to.samples) && copy(counts, to.counts) && copy(raw_energies, to.raw_energies) &&
           copy(obj_values, to.obj_values) && copy(constraints, to.constraints) &&
           copy(variable_bounds, to.variable_bounds) && copy(feasible, to.feasible) &&
           copy(best_sample_idx, to.best_sample_idx) && copy(timing, to.timing) && copy(n_samples, to.n_samples) &&
           copy(variable_names, to.variable_names) && copy(sense, to.sense);
}

std::expected<Solution, SolutionError> Solution::clone_interruptibly() const {
    Solution out;
    InterruptCheck check;
    // The partly copied `out` is dropped with this return, so a caller sees either a whole record
    // or the error.
    if (!copy_fields(*this, out, InterruptibleCopy{check})) return std::unexpected(interrupted_error<SolutionErrc>());
    return out;
}

void Solution::add_empty_column(VarId varid, Vtype vtype, std::size_t capacity) {
    if (auto column = SampleColumn::empty(varid, vtype, capacity)) samples.push_back(std::move(*column));
}

void Solution::add_env_columns(const EnvHandle& env, std::size_t capacity) {
    const auto locked = env.read();
    // With slots 0 and 2 live and slot 1 removed, a new record gets columns at positions 0 and 1
    // with VarIds 0 and 2, so a position must not be used as a VarId.
    locked->for_each_live([&](std::size_t index, const VariableRecord& record) {
        add_empty_column(varid_from_index(index), record.vtype, capacity);
    });
}

std::expected<void, SolutionError> Solution::push_row(std::span<const double> values, std::uint64_t count) {
    if (values.size() != samples.size()) return std::unexpected(solution_error::sample_incorrect_length());
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // The undo starts one below the failing column, so a failing push_f64 must leave its own
        // column unchanged: a misfit at k = 2 pops columns 1 and 0. Counts and n_samples are still
        // untouched here.
        if (samples[k].push_f64(values[k])) continue;
        while (k > 0) samples[--k].pop_back();
        return std::unexpected(solution_error::sample_incompatible_vtype());
    }
    counts.push_back(count);
    ++n_samples;
    return {};
}

std::expected<void, SolutionError> Solution::push_row_with_energy(std::span<const double> values,
                                                                  std::uint64_t count, double energy) {
    auto pushed = push_row(values, count);
    // The energy lands at the row's own index only when every earlier row got one too: a list
    // first created for row 3 would hold that energy at index 0.
    if (pushed) {
        if (!raw_energies) raw_energies.emplace();
        raw_energies->push_back(energy);
    }
    return pushed;
}

TextMap<VarId> Solution::names_to_varids() const {
    TextMap<VarId> map;
    map.reserve(variable_names.size());
    // Names x, y, x map x to 2 and y to 1.
    for (std::size_t i = 0; i < variable_names.size(); ++i)
        map.insert_or_assign(variable_names[i], varid_from_index(i));
    return map;
}

bool Solution::eq(const Solution& o) const {
    // Two absent timings are equal, one absent is not; the has_value test comes first so that *b
    // is read only when it exists.
    const auto timings_equal = [](const std::optional<Timing>& a, const std::optional<Timing>& b) {
        return a.has_value() == b.has_value() && (!a || Timing::eq(*a, *b));
    };
    return samples == o.samples && counts == o.counts && obj_values == o.obj_values &&
           raw_energies == o.raw_energies && constraints == o.constraints && variable_bounds == o.variable_bounds &&
           feasible == o.feasible && best_sample_idx == o.best_sample_idx && timings_equal(timing, o.timing) &&
           n_samples == o.n_samples && variable_names == o.variable_names;
}

std::expected<void, SolutionError> Solution::check_row(std::uint64_t row) const {
    if (row >= n_samples) [[unlikely]] return std::unexpected(solution_error::unwrap_none());
    return {};
}

std::expected<const SampleColumn*, SolutionError> Solution::column(std::size_t k) const {
    if (k >= samples.size()) [[unlikely]]
        return std::unexpected(solution_error::index_out_of_bounds(samples.size(), k));
    return &samples[k];
}

std::expected<SampleValue, SolutionError> Solution::value(std::size_t k, std::uint64_t row) const {
    const auto c = column(k);
    if (!c) return std::unexpected(c.error());
    // The column's own read judges the row, not n_samples, because a column may be shorter than
    // the record's row count.
    return (*c)->read(row);
}

std::expected<const std::string*, SolutionError> Solution::name(std::size_t k) const {
    if (k >= variable_names.size()) [[unlikely]]
        return std::unexpected(solution_error::index_out_of_bounds(variable_names.size(), k));
    return &variable_names[k];
}

std::expected<VarId, SolutionError> Solution::position_id(std::size_t k) {
    // 4294967295 is the last position that passes; without the test the cast would turn 4294967296
    // into VarId 0.
    if (k > UINT32_MAX) [[unlikely]] return std::unexpected(solution_error::index_value_out_of_range());
    return VarId(static_cast<std::uint32_t>(k));
}

std::expected<const FlagRow*, SolutionError> Solution::flag_row(const std::vector<FlagRow>& rows, std::uint64_t row) {
    if (row >= rows.size()) [[unlikely]]
        return std::unexpected(solution_error::index_out_of_bounds(rows.size(), row));
    return &rows[row];
}

std::expected<void, SolutionError> Solution::check_length(std::size_t len, std::uint64_t rows) {
    // The length is also the index of the first row the list lacks: 3 entries for 5 rows report
    // index 3 of length 3.
    if (len < rows) [[unlikely]] return std::unexpected(solution_error::index_out_of_bounds(len, len));
    return {};
}

std::expected<bool, SolutionError> Solution::next_row_values(std::uint64_t& row, std::vector<SampleValue>& out) const {
    if (row >= n_samples) return false;
    out.clear();
    out.reserve(samples.size());
    for (const SampleColumn& c : samples) {
        auto v = c.read(row);
        if (!v) return std::unexpected(std::move(v.error()));
        out.push_back(*v);
    }
    // Advanced only once every column was read, so after an error the cursor still points at the
    // failing row.
    ++row;
    return true;
}

}  // namespace orvane
