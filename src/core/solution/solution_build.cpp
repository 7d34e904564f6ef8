/*
 * Turns a ColumnLayout into a record by walking its component types once and taking, for each, the
 * next list from that type's ColumnSource. The lists are moved out of the layout, which is taken
 * by value. The first entry's length becomes the row count, against which the later columns and
 * the counts are measured; the remaining per-row lists are stored without a length check.
 */
#include "core/solution/solution_build.hpp"

#include <string>
#include <utility>

namespace orvane {
namespace {

/// The next unused list of one component type and its default name letter.
template <class T>
struct ColumnSource {
    std::vector<UninitVector<T>>& lists;
    char letter;
    std::size_t taken = 0;

    // The pointer stays valid because the layout's outer vectors are not resized during the build.
    std::expected<UninitVector<T>*, SolutionError> next() {
        if (taken >= lists.size()) return std::unexpected(solution_error::index_out_of_bounds(lists.size(), taken));
        return &lists[taken++];
    }
};

}  // namespace

std::expected<Solution, SolutionError> Solution::build(ColumnLayout layout) {
    const std::size_t n_types = layout.component_types.size();
    // Ghosts count here too: each needs an entry in the name list, although that name is not used.
    if (layout.variable_names && layout.variable_names->size() != n_types)
        return std::unexpected(solution_error::names_length_mismatch(layout.variable_names->size(), n_types));

    ColumnSource<std::uint8_t> binary{layout.binary_cols, 'b'};
    ColumnSource<std::int8_t> spin{layout.spin_cols, 's'};
    ColumnSource<std::int64_t> integer{layout.int_cols, 'i'};
    ColumnSource<double> real{layout.real_cols, 'r'};

    Solution s;
    s.samples.reserve(n_types);
    s.variable_names.reserve(n_types);
    std::optional<std::size_t> rows;
    for (std::size_t p = 0; p < n_types; ++p) {
        const auto add = [&]<class T>(ColumnSource<T>& source) -> std::expected<std::size_t, SolutionError> {
            // Read before next() raises it, so the types Binary, Spin, Binary get the default
            // names b0, s0, b1 and the VarIds 0, 1, 2.
            const std::size_t k = source.taken;
            auto list = source.next();
            if (!list) return std::unexpected(std::move(list.error()));
            const auto id = position_id(p);
            if (!id) return std::unexpected(id.error());
            // Must be taken before the list is moved into its column below.
            const std::size_t length = (*list)->size();
            s.samples.emplace_back(ColElement<T>{*id, std::move(**list)});
            s.variable_names.push_back(layout.variable_names ? std::move((*layout.variable_names)[p])
                                                             : source.letter + std::to_string(k));
            return length;
        };
        // A ghost keeps this 0. A ghost in first place therefore fixes the row count at 0, and a
        // following column of 3 values fails as a mismatch at position 1.
        std::expected<std::size_t, SolutionError> length = 0;
        switch (layout.component_types[p]) {
            case Vtype::Binary: length = add(binary); break;
            case Vtype::Spin: length = add(spin); break;
            case Vtype::Integer: length = add(integer); break;
            case Vtype::Real: length = add(real); break;
            case Vtype::Ghost: break;
        }
        if (!length) return std::unexpected(std::move(length.error()));
        if (!rows) rows = *length;
        if (*length != *rows) return std::unexpected(solution_error::column_length_mismatch(p));
    }
    s.n_samples = rows.value_or(0);

    if (layout.counts) {
        if (layout.counts->size() != s.n_samples) return std::unexpected(solution_error::counts_length_mismatch());
        s.counts = std::move(*layout.counts);
    } else {
        s.counts.assign(s.n_samples, 1);
    }
    s.raw_energies = std::move(layout.raw_energies);
    s.obj_values = std::move(layout.obj_values);
    s.constraints = std::move(layout.constraints);
    s.variable_bounds = std::move(layout.variable_bounds);
    s.feasible = std::move(layout.feasible);
    s.timing = layout.timing;
    s.sense = layout.sense.value_or(Sense::Min);
    return s;
}

}  // namespace orvane
