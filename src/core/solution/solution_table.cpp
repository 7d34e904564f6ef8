// The options, the footer and the column layout; the row layout is in
// solution_table_rows.cpp.
#include "core/solution/solution_table.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/solution/print_order.hpp"
#include "core/solution/table_cells.hpp"
#include "core/text/float_text.hpp"
#include "core/text/unicode.hpp"

namespace orvane {
namespace {

using table::append_padded;

/// The sample and metadata cells that the column layout shows, per line.
struct ColumnTable {
    std::vector<std::uint64_t> rows;              ///< the rows shown, in print order
    // Line i belongs to rows[i]. Every line holds as many cells as there are headers, so columns
    // are added to and removed from both together.
    std::vector<std::vector<std::string>> cells;  ///< per line: the shown value cells, padded
    std::vector<std::string> headers;             ///< per shown column: its header, padded; "   " when elided
    // Each column adds its width plus one for a space; print_columns sets the start value from the
    // metadata block.
    std::uint64_t running = 0;                    ///< the running line length
};

/// The four metadata cells of every shown row and their widths.
struct Metadata {
    std::vector<std::string> feasible, raw, obj, count;
    // The starting widths are the lengths of the headers "raw", "obj" and "count", so a header
    // fits even over narrower cells.
    std::uint64_t raw_width = 3, obj_width = 3, count_width = 5;
};

/// Cells of an optional float list: "?" without one.
std::expected<std::uint64_t, SolutionError> float_cells(const std::optional<std::vector<double>>& list,
                                                        const std::vector<std::uint64_t>& rows, std::uint64_t width,
                                                        std::vector<std::string>& out) {
    std::uint64_t widest = 3;
    for (const std::uint64_t row : rows) {
        if (!list) {
            out.emplace_back("?");
        } else {
            auto cell = table::format_float_cell((*list)[row], width);
            if (!cell) return std::unexpected(std::move(cell.error()));
            out.push_back(std::move(*cell));
        }
        // Widths are counted in code points, not bytes, so a character of several bytes takes one
        // place.
        widest = std::max<std::uint64_t>(widest, text::code_point_count(out.back()));
    }
    return widest;
}

// Formats the shown rows alone and finds the widths that the header and all lines share. The
// feasibility cells are already four wide, like their header "feas", and need no width of their
// own.
std::expected<Metadata, SolutionError> metadata_cells(const Solution& s, const std::vector<std::uint64_t>& rows,
                                                      std::uint64_t width) {
    Metadata m;
    for (const std::uint64_t row : rows)
        m.feasible.emplace_back(!s.feasible ? "   ?" : ((*s.feasible)[row] ? "   t" : "   f"));
    auto raw = float_cells(s.raw_energies, rows, width, m.raw);
    if (!raw) return std::unexpected(std::move(raw.error()));
    m.raw_width = *raw;
    auto obj = float_cells(s.obj_values, rows, width, m.obj);
    if (!obj) return std::unexpected(std::move(obj.error()));
    m.obj_width = *obj;
    for (const std::uint64_t row : rows) {
        auto cell = table::format_count_cell(s.counts[row], width);
        if (!cell) return std::unexpected(std::move(cell.error()));
        m.count_width = std::max<std::uint64_t>(m.count_width, text::code_point_count(*cell));
        m.count.push_back(std::move(*cell));
    }
    return m;
}

/// The cells of column `c` at `rows` and the column's final width `w`
/// (starting from `w`): Binary and Spin right-aligned to the width so far,
/// Integer and Real formatted for max_column_length.
std::expected<std::vector<std::string>, SolutionError> value_cells(const SampleColumn& c,
                                                                   const std::vector<std::uint64_t>& rows,
                                                                   std::uint64_t max_column_length,
                                                                   std::uint64_t& w) {
    // w can grow while the cells are made, so earlier cells may end up narrower than the final
    // width: an Integer column starting at 2 with the values 7 and 1234 ends at 4. scan_columns
    // therefore pads them all again.
    std::vector<std::string> cells;
    cells.reserve(rows.size());
    for (const std::uint64_t row : rows) {
        const auto value = c.read(row);
        if (!value) return std::unexpected(value.error());
        std::expected<std::string, SolutionError> cell;
        switch (c.vtype()) {
            // Any nonzero byte shows as "1".
            case Vtype::Binary: cell = table::padded(std::get<std::uint8_t>(*value) != 0 ? "1" : "0", w); break;
            case Vtype::Spin: cell = table::padded(std::get<std::int8_t>(*value) == 1 ? "1" : "-1", w); break;
            case Vtype::Integer:
                cell = table::format_int_cell(std::get<std::int64_t>(*value), max_column_length);
                break;
            default: cell = table::format_float_cell(std::get<double>(*value), max_column_length); break;
        }
        if (!cell) return std::unexpected(std::move(cell.error()));
        w = std::max<std::uint64_t>(w, text::code_point_count(*cell));
        cells.push_back(std::move(*cell));
    }
    return cells;
}

/// The smallest width of a column of `t` in the column layout.
std::uint64_t column_minimum(Vtype t) {
    // Two places hold "-1". Binary needs no minimum here, since its cells raise the width to at
    // least 1.
    switch (t) {
        case Vtype::Spin:
        case Vtype::Integer: return 2;
        case Vtype::Real: return 4;
        default: return 0;
    }
}

/// Step through the variable columns in stored order until one does not fit.
std::expected<void, SolutionError> scan_columns(const Solution& s, const PrintOptions& o, ColumnTable& t) {
    const std::size_t columns = std::min(s.samples.size(), s.variable_names.size());
    std::size_t shown = 0;
    for (std::size_t j = 0; j < columns; ++j) {
        const std::string& name = s.variable_names[j];
        const SampleColumn& column = s.samples[j];
        // The name counts up to max_column_length, then the type's minimum applies and wins: a
        // Spin column stays 2 wide even with a maximum of 1. A ten-character name with a maximum
        // of 5 starts an Integer column at 5.
        std::uint64_t w = std::max(std::min<std::uint64_t>(text::code_point_count(name), o.max_column_length),
                                   column_minimum(column.vtype()));
        // The cells are made before the fit is decided, because the final width depends on them. A
        // column that is then left out can thus still fail the call.
        auto cells = value_cells(column, t.rows, o.max_column_length, w);
        if (!cells) return std::unexpected(std::move(cells.error()));
        // The extra one is the separating space. With 20 used and a limit of 26, a width of 5 just
        // fits and a width of 6 does not.
        if (t.running + w + 1 <= o.max_line_length) {
            for (std::size_t i = 0; i < cells->size(); ++i) {
                auto cell = table::padded((*cells)[i], w);
                if (!cell) return std::unexpected(std::move(cell.error()));
                t.cells[i].push_back(std::move(*cell));
            }
            // Cutting to the final width, not to the name's share, lets a long name use the room
            // that wide cells opened.
            auto header = table::padded(table::cut_chars(name, w), w);
            if (!header) return std::unexpected(std::move(header.error()));
            t.headers.push_back(std::move(*header));
            t.running += w + 1;
            ++shown;
            continue;
        }
        // The elision column "..." takes this column's place and, when the
        // line is then too long, the previous column's too.
        t.running += 4;
        // Three dots and a space make four. With 18 used and a limit of 20 that gives 22, so the
        // last shown column is removed to make room; with none shown there is nothing to remove.
        // running is not lowered afterwards, as the loop ends and nothing reads it again.
        if (t.running > o.max_line_length && shown > 0) {
            for (auto& line : t.cells) line.pop_back();
            t.headers.pop_back();
        }
        for (auto& line : t.cells) line.emplace_back("...");
        // Three blanks keep the header line as wide as the "..." below it.
        t.headers.emplace_back("   ");
        // The scan ends at the first column that does not fit, even if a narrower one comes later,
        // so the shown columns are an unbroken run from the start.
        break;
    }
    return {};
}

// Spaces go between cells and not at the ends, so the callers place the spaces around the bar
// themselves.
void append_joined(std::string& out, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += ' ';
        out += cells[i];
    }
}

/// The four metadata cells of line `i` (or the headers when i is none), padded and joined.
std::expected<void, SolutionError> append_metadata(std::string& out, const Metadata& m,
                                                   std::optional<std::size_t> i) {
    // Gives views into the metadata or into string literals, both of which outlive the appends
    // below; no cell is copied.
    const auto cell = [&](const std::vector<std::string>& cells, const char* header) -> std::string_view {
        return i ? std::string_view(cells[*i]) : std::string_view(header);
    };
    // Headers and cells go through the same widths, which keeps the bar in one column on every
    // line.
    const std::pair<std::string_view, std::uint64_t> parts[] = {
        {cell(m.feasible, "feas"), 4},
        {cell(m.raw, "raw"), m.raw_width},
        {cell(m.obj, "obj"), m.obj_width},
        {cell(m.count, "count"), m.count_width},
    };
    for (std::size_t k = 0; k < 4; ++k) {
        if (k > 0) out += ' ';
        if (auto ok = append_padded(out, parts[k].first, parts[k].second); !ok) return ok;
    }
    return {};
}

}  // namespace

// The match is exact, so "Row" or an empty text is an error.
std::expected<PrintLayout, SolutionError> parse_layout(std::string_view text) {
    if (text == "row") return PrintLayout::Row;
    if (text == "column") return PrintLayout::Column;
    return std::unexpected(solution_error::invalid_layout(text));
}

std::expected<MetadataPlacement, SolutionError> parse_placement(std::string_view text) {
    if (text == "before") return MetadataPlacement::Before;
    if (text == "after") return MetadataPlacement::After;
    if (text == "hide") return MetadataPlacement::Hide;
    return std::unexpected(solution_error::invalid_placement(text));
}

// The limits are tested in a fixed order and the first one broken is reported; the lowest accepted
// values are 5, 1, 1 and 1.
std::expected<void, SolutionError> check_print_options(const PrintOptions& o) {
    namespace err = solution_error;
    // The misplaced backtick of the first text is the message users know.
    if (o.max_line_length < 5)
        return std::unexpected(err::print_option_too_small("`max_line_length needs`", 5, o.max_line_length));
    if (o.max_column_length < 1)
        return std::unexpected(err::print_option_too_small("`max_column_length` needs", 1, o.max_column_length));
    if (o.max_lines < 1) return std::unexpected(err::print_option_too_small("`max_lines` needs", 1, o.max_lines));
    if (o.max_var_name_length < 1)
        return std::unexpected(err::print_option_too_small("`max_var_name_length` needs", 1, o.max_var_name_length));
    return {};
}

// Uses the options as given; their limits are tested by check_print_options in a call of its own.
std::expected<std::string, SolutionError> print_table(const Solution& s, const PrintOptions& o) {
    return o.layout == PrintLayout::Column ? print_columns(s, o) : print_rows(s, o);
}

// Counts the whole solution, not what the table shows, so the totals hold when rows or columns
// were elided.
std::string print_footer(const Solution& s) {
    std::string out = "\n\nTotal samples: ";
    out += std::to_string(s.n_samples);
    out += "\nTotal variables: ";
    out += std::to_string(s.samples.size());
    if (s.timing) {
        out += "\n\nTiming:\nTotal: ";
        // A total that cannot be given is printed as zero seconds, so the footer itself has no
        // error to return.
        text::append_plain_float(out, s.timing->total_seconds().value_or(0.0));
        out += 's';
        if (s.timing->qpu) {
            out += "\nQPU: ";
            text::append_plain_float(out, *s.timing->qpu);
            out += 's';
        }
    }
    return out;
}

// The metadata is formatted first because its widths decide how much of the line is left for
// variables. Then the columns are chosen, and only after that is any text put together, as headers
// and lines need the final widths.
std::expected<std::string, SolutionError> print_columns(const Solution& s, const PrintOptions& o) {
    // Takes no more rows than will be shown, so the cost of formatting follows max_lines and not
    // the size of the solution.
    auto rows = first_in_print_order(s, std::min(s.n_samples, o.max_lines));
    if (!rows) return std::unexpected(std::move(rows.error()));
    const bool with_metadata = o.placement != MetadataPlacement::Hide;
    Metadata meta;
    if (with_metadata) {
        auto m = metadata_cells(s, *rows, o.max_column_length);
        if (!m) return std::unexpected(std::move(m.error()));
        meta = std::move(*m);
    }
    ColumnTable t;
    // The size must be read before the next line moves the rows away.
    t.cells.resize(rows->size());
    t.rows = std::move(*rows);
    // The 9 is "feas" (4), three spaces between the four cells and the three characters of " │ ",
    // less one because every variable column counts a space and the last has none. With widths 3,
    // 3 and 5 this starts at 20; one column of width 2 makes 23, the true length of the line.
    t.running = with_metadata ? meta.raw_width + meta.obj_width + meta.count_width + 9 : 0;
    if (auto ok = scan_columns(s, o, t); !ok) return std::unexpected(std::move(ok.error()));

    std::string out;
    if (o.placement == MetadataPlacement::Before) {
        if (auto ok = append_metadata(out, meta, std::nullopt); !ok) return std::unexpected(std::move(ok.error()));
        out += " │";
        // Without variable columns the header line ends at the bar, with no blank after it.
        if (!t.headers.empty()) out += ' ';
    }
    append_joined(out, t.headers);
    if (o.placement == MetadataPlacement::After) {
        if (!t.headers.empty()) out += ' ';
        out += "│ ";
        if (auto ok = append_metadata(out, meta, std::nullopt); !ok) return std::unexpected(std::move(ok.error()));
    }
    // Each line starts with its line break, so the table ends without one and the footer brings
    // its own.
    for (std::size_t i = 0; i < t.cells.size(); ++i) {
        out += '\n';
        if (o.placement == MetadataPlacement::Before) {
            if (auto ok = append_metadata(out, meta, i); !ok) return std::unexpected(std::move(ok.error()));
            out += " │ ";
        }
        append_joined(out, t.cells[i]);
        if (o.placement == MetadataPlacement::After) {
            out += " │ ";
            if (auto ok = append_metadata(out, meta, i); !ok) return std::unexpected(std::move(ok.error()));
        }
    }
    // Marks rows left out: 12 samples with max_lines 10 get the dots, 10 samples do not.
    if (o.max_lines < s.n_samples) out += "\n...";
    out += print_footer(s);
    return out;
}

}  // namespace orvane
