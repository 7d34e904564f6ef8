// The row layout of the solution tables: one line per variable, one table
// column per row of the print order, the names in table column 0.
#include <algorithm>
#include <utility>
#include <vector>

#include "core/solution/print_order.hpp"
#include "core/solution/solution_table.hpp"
#include "core/solution/table_cells.hpp"
#include "core/text/unicode.hpp"

namespace orvane {
namespace {

/// The table under construction: its lines (cell 0 the name or label) and
/// the width of every table column that a cell has reached.
struct RowTable {
    std::vector<std::uint64_t> rows;  ///< the rows that lines may reach, in print order
    std::vector<std::uint64_t> widths{0};
    std::uint64_t limit = 0;  ///< L: the last table column a later line may reach
    std::uint64_t max_line_length = 0;

    /// Appends the cells cell(k) for k = 0, 1, ... to `line` until one would
    /// pass `limit` or the line length, lowering `limit` to where it ended
    /// and widening the columns reached. A cell is made before it is tested.
    template <class Cell>
    std::expected<void, SolutionError> fill(std::vector<std::string>& line, Cell&& cell) {
        std::uint64_t running = 0;
        for (std::uint64_t k = 0; k < rows.size(); ++k) {
            auto text = cell(k);
            if (!text) return std::unexpected(std::move(text.error()));
            const std::uint64_t chars = text::code_point_count(*text);
            if (k > limit || running + chars + 1 > max_line_length) {
                limit = std::min(limit, k);
                break;
            }
            running += chars + 1;
            if (k + 1 < widths.size())
                widths[k + 1] = std::max(widths[k + 1], chars);
            else
                widths.push_back(chars);
            line.push_back(std::move(*text));
        }
        return {};
    }
};

/// The smallest cell width of a column of `t` in the row layout.
std::uint64_t cell_minimum(Vtype t) {
    switch (t) {
        case Vtype::Binary: return 1;
        case Vtype::Real: return 4;
        default: return 2;
    }
}

std::expected<std::string, SolutionError> value_cell(const SampleValue& v, std::uint64_t w) {
    switch (vtype_of(v)) {
        case Vtype::Binary: return table::padded(std::get<std::uint8_t>(v) != 0 ? "1" : "0", w);
        case Vtype::Spin: return table::padded(std::get<std::int8_t>(v) == 1 ? "1" : "-1", w);
        case Vtype::Integer: return table::format_int_cell(std::get<std::int64_t>(v), w);
        default: return table::format_float_cell(std::get<double>(v), w);
    }
}

/// A metadata label cut to the name length and stripped of white space.
std::string_view label_cell(std::string_view label, std::uint64_t max_var_name_length) {
    std::string_view cut = table::cut_chars(label, max_var_name_length);
    while (!cut.empty() && cut.front() == ' ') cut.remove_prefix(1);
    while (!cut.empty() && cut.back() == ' ') cut.remove_suffix(1);
    return cut;
}

/// The shown table columns C (the name column included) and the separator
/// length S. C starts at L and drops while the first C columns with single
/// spaces are wider than max_line_length - 4; a C beyond the widths, or one
/// that would fall below zero, has no columns to show.
std::expected<std::pair<std::uint64_t, std::uint64_t>, SolutionError> shown_columns(const RowTable& t,
                                                                                    std::uint64_t n_samples) {
    std::uint64_t c = t.limit;
    std::uint64_t width = 0;
    for (;;) {
        if (c > t.widths.size())
            return std::unexpected(
                solution_error::slice_end_out_of_range(static_cast<std::int64_t>(c), t.widths.size()));
        if (c == 0) return std::unexpected(solution_error::slice_end_out_of_range(-1, t.widths.size()));
        width = c - 1;
        for (std::uint64_t i = 0; i < c; ++i) width += t.widths[i];
        if (width <= t.max_line_length - 4) break;
        --c;
    }
    return std::pair{c, c > n_samples ? width : width + 4};
}

/// A line cell by cell: at table column `shown` " ..." ends it.
std::expected<void, SolutionError> append_line(std::string& out, const std::vector<std::string>& line,
                                               const RowTable& t, std::uint64_t shown) {
    const std::size_t end = std::min(line.size(), t.widths.size());
    for (std::size_t j = 0; j < end; ++j) {
        if (j == shown) {
            out += " ...";
            break;
        }
        if (j > 0) out += ' ';
        if (auto ok = table::append_padded(out, line[j], t.widths[j]); !ok) return ok;
    }
    return {};
}

std::expected<void, SolutionError> append_lines(std::string& out, const std::vector<std::vector<std::string>>& lines,
                                                const RowTable& t, std::uint64_t shown) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        if (auto ok = append_line(out, lines[i], t, shown); !ok) return ok;
    }
    return {};
}

void append_separator(std::string& out, std::uint64_t length) {
    for (std::uint64_t i = 0; i < length; ++i) out += "─";
}

}  // namespace

std::expected<std::string, SolutionError> print_rows(const Solution& s, const PrintOptions& o) {
    // A line ends by the time its cells (each at least one character and a
    // space) fill max_line_length, so no line reaches further than this.
    const std::uint64_t reach = std::min(s.n_samples, o.max_line_length / 2 + 2);
    auto rows = first_in_print_order(s, reach);
    if (!rows) return std::unexpected(std::move(rows.error()));
    RowTable t;
    t.rows = std::move(*rows);
    t.limit = s.n_samples + 1;
    t.max_line_length = o.max_line_length;

    const std::uint64_t variable_lines = std::min<std::uint64_t>(s.samples.size(), o.max_lines);
    std::vector<std::vector<std::string>> lines(variable_lines);
    for (std::uint64_t i = 0; i < variable_lines; ++i) {
        const auto name = s.name(i);
        if (!name) return std::unexpected(name.error());
        const std::string_view cell = table::cut_chars(**name, o.max_var_name_length);
        t.widths[0] = std::max<std::uint64_t>(t.widths[0], text::code_point_count(cell));
        lines[i].emplace_back(cell);
    }
    for (std::uint64_t i = 0; i < variable_lines; ++i) {
        const SampleColumn& column = s.samples[i];
        const std::uint64_t minimum = cell_minimum(column.vtype());
        auto filled = t.fill(lines[i], [&](std::uint64_t k) -> std::expected<std::string, SolutionError> {
            const auto value = column.read(t.rows[k]);
            if (!value) return std::unexpected(value.error());
            const std::uint64_t w = std::max(o.max_column_length, k + 1 < t.widths.size() ? t.widths[k + 1] : minimum);
            return value_cell(*value, w);
        });
        if (!filled) return std::unexpected(std::move(filled.error()));
    }

    const bool with_metadata = o.placement != MetadataPlacement::Hide;
    std::vector<std::vector<std::string>> meta;
    if (with_metadata) {
        constexpr std::string_view labels[] = {"feasible", "raw energy", "objective value", "count"};
        for (const std::string_view label : labels) {
            const std::string_view cell = label_cell(label, o.max_var_name_length);
            t.widths[0] = std::max<std::uint64_t>(t.widths[0], text::code_point_count(cell));
            meta.push_back({std::string(cell)});
        }
        for (std::uint64_t k = 0; k < t.rows.size() && k <= t.limit; ++k)
            meta[0].emplace_back(!s.feasible ? "?" : ((*s.feasible)[t.rows[k]] ? "t" : "f"));
        const auto float_line = [&](std::vector<std::string>& line, const std::optional<std::vector<double>>& list) {
            return t.fill(line, [&](std::uint64_t k) -> std::expected<std::string, SolutionError> {
                if (!list) return std::string("?");
                return table::format_float_cell((*list)[t.rows[k]], o.max_column_length);
            });
        };
        if (auto ok = float_line(meta[1], s.raw_energies); !ok) return std::unexpected(std::move(ok.error()));
        if (auto ok = float_line(meta[2], s.obj_values); !ok) return std::unexpected(std::move(ok.error()));
        auto counted = t.fill(meta[3], [&](std::uint64_t k) {
            return table::format_count_cell(s.counts[t.rows[k]], o.max_column_length);
        });
        if (!counted) return std::unexpected(std::move(counted.error()));
    }

    const auto columns = shown_columns(t, s.n_samples);
    if (!columns) return std::unexpected(columns.error());
    const auto [shown, separator] = *columns;
    const bool more_variables = s.samples.size() > o.max_lines;
    std::string out;
    const auto fail = [](SolutionError e) { return std::unexpected(std::move(e)); };
    switch (o.placement) {
        case MetadataPlacement::Before:
            for (const auto& line : meta) {
                if (auto ok = append_line(out, line, t, shown); !ok) return fail(ok.error());
                out += '\n';
            }
            append_separator(out, separator);
            out += '\n';
            if (auto ok = append_lines(out, lines, t, shown); !ok) return fail(ok.error());
            if (more_variables) out += "\n...";
            break;
        case MetadataPlacement::After:
            if (auto ok = append_lines(out, lines, t, shown); !ok) return fail(ok.error());
            if (more_variables) out += "\n...";
            out += '\n';
            append_separator(out, separator);
            out += '\n';
            if (auto ok = append_lines(out, meta, t, shown); !ok) return fail(ok.error());
            break;
        case MetadataPlacement::Hide:
            if (auto ok = append_lines(out, lines, t, shown); !ok) return fail(ok.error());
            if (more_variables) out += "\n...";
            break;
    }
    out += print_footer(s);
    return out;
}

}  // namespace orvane
