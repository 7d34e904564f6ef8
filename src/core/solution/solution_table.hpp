// The text tables of a solution: `Solution.print` and `str(solution)`.
//
// The column layout shows one line per row (in print order, best first) and
// one column per variable; the row layout one line per variable and one
// column per row. Metadata (feasibility, raw energy, objective value, count)
// stands before the samples, after them or nowhere. Both end with the footer:
//
//   x   y    z │ feas raw  obj count
//   1   7  2.0 │    t   ?  0.0     2
//   1   3 0.25 │    t   ?  2.5     1
//   0 -12  1.5 │    f   ? -1.0     3
//
//   Total samples: 3
//   Total variables: 3
//
// Widths count characters, never bytes ("│" is U+2502, "─" U+2500). The
// tables read a record whose lock the caller holds and change nothing. A
// per-row list, a column or a name list too short for what a table shows
// fails with the index text; a cell that cannot be formatted, and a row
// layout that cannot show a single column, fail with their internal_panic
// texts: the caller raises them after releasing the lock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/solution/solution.hpp"

namespace orvane {

enum class PrintLayout : std::uint8_t { Row = 0, Column = 1 };
enum class MetadataPlacement : std::uint8_t { Before = 0, After = 1, Hide = 2 };

struct PrintOptions {
    PrintLayout layout = PrintLayout::Column;
    std::uint64_t max_line_length = 80;
    std::uint64_t max_column_length = 5;
    std::uint64_t max_lines = 10;
    std::uint64_t max_var_name_length = 10;
    MetadataPlacement placement = MetadataPlacement::After;
};

/// "row" or "column" exactly; anything else: invalid_layout.
[[nodiscard]] std::expected<PrintLayout, SolutionError> parse_layout(std::string_view text);
/// "before", "after" or "hide" exactly; anything else: invalid_placement.
[[nodiscard]] std::expected<MetadataPlacement, SolutionError> parse_placement(std::string_view text);

/// The four minimums in this order, for both layouts: max_line_length >= 5,
/// max_column_length, max_lines and max_var_name_length >= 1; the first
/// one missed: print_option_too_small. O(1).
[[nodiscard]] std::expected<void, SolutionError> check_print_options(const PrintOptions& o);

/// The table of `o.layout`, footer included. The options must have passed
/// check_print_options. Cost: one pass over the rows to select the ones
/// shown, then the size of the text.
[[nodiscard]] std::expected<std::string, SolutionError> print_table(const Solution& s, const PrintOptions& o);
/// The column layout (max_var_name_length is not used).
[[nodiscard]] std::expected<std::string, SolutionError> print_columns(const Solution& s, const PrintOptions& o);
/// The row layout.
[[nodiscard]] std::expected<std::string, SolutionError> print_rows(const Solution& s, const PrintOptions& o);
/// "\n\nTotal samples: {rows}\nTotal variables: {columns}", then with a
/// timing "\n\nTiming:\nTotal: {seconds}s" (0 when the end lies before the
/// start) and with a QPU time "\nQPU: {qpu}s", numbers in the plain float text.
[[nodiscard]] std::string print_footer(const Solution& s);

}  // namespace orvane
