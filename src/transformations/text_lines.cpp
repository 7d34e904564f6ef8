#include "transformations/text_lines.hpp"

#include <algorithm>
#include <utility>

#include "core/text/unicode.hpp"

namespace orvane {
namespace {

constexpr std::string_view kPipelineMarker = "\U0001F6E2\ufe0f ";
constexpr std::string_view kQuestion = "\u2754 ";
constexpr std::string_view kRule = "\u2500";
constexpr std::string_view kCorner = "\u2510";
constexpr std::string_view kLast = "\u2514";
constexpr std::string_view kMore = "\u251C";
constexpr std::string_view kThen = "\u2714  ";
constexpr std::string_view kOtherwise = "\u274C ";

/// A line of a tree: its columns counted, its trailing spaces filler.
TextLine tree_line(std::string text, std::size_t columns) {
    std::size_t filler = 0;
    while (filler < text.size() && text[text.size() - 1 - filler] == ' ') ++filler;
    filler = std::min(filler, columns);
    return TextLine{std::move(text), columns, columns - filler, filler};
}

/// Appends `text` and spaces until it is `width` columns wide; its width after.
std::size_t append_filled(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    const std::size_t has = text::display_width(text);
    if (has >= width) return has;
    out.append(width - has, ' ');
    return width;
}

/// The mark of a row of a column: none for an empty cell, "└" for the last
/// row or one above an empty cell, else "├".
std::string_view mark(bool cell_empty, bool next_empty) {
    if (cell_empty) return "";
    return next_empty ? kLast : kMore;
}

/// `a - b` for unsigned counts, 0 where it would be negative.
std::size_t minus_clamped(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

/// The widest `then` line, as the layout counts it.
std::size_t widest(const TextLines& lines) {
    std::size_t w = 0;
    for (const TextLine& line : lines) w = std::max(w, line.width);
    return w;
}

/// A `then` line ready to be filled: a nested tree line without its filler.
void drop_filler(TextLine& line) {
    line.text.resize(line.text.size() - line.filler);
    line.columns -= line.filler;
    line.filler = 0;
}

}  // namespace

TextLine plain_line(std::string text) {
    const std::size_t columns = text::display_width(text);
    const std::size_t bytes = text.size();
    return TextLine{std::move(text), columns, bytes, 0};
}

std::string join_lines(const TextLines& lines) {
    std::size_t size = lines.empty() ? 0 : lines.size() - 1;
    for (const TextLine& line : lines) size += line.text.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i].text;
    }
    return out;
}

void append_pipeline_lines(TextLines& out, std::string_view name, TextLines inner) {
    std::string marker(kPipelineMarker);
    marker += name;
    out.push_back(plain_line(std::move(marker)));
    if (inner.empty()) inner.emplace_back();
    for (TextLine& line : inner) {
        line.text.insert(0, "  ");
        line.columns += 2;
        line.width += 2;
        out.push_back(std::move(line));
    }
}

void append_tree_lines(TextLines& out, TreeContent tree) {
    if (tree.both_empty) {
        std::string text(kQuestion);
        text += tree.name;
        text += " (empty)";
        const std::size_t columns = text::display_width(text);
        out.push_back(tree_line(std::move(text), columns));
        return;
    }
    TextLines& t = tree.then_lines;
    TextLines& o = tree.otherwise_lines;
    if (t.empty()) t.emplace_back();
    if (o.empty()) o.emplace_back();
    const std::size_t w = widest(t);
    const std::size_t rows = std::max(t.size(), o.size());
    t.resize(rows);
    o.resize(rows);

    std::string header(kQuestion);
    header += tree.name;
    header += ' ';
    for (std::size_t i = minus_clamped(w + 6, tree.name.size()); i > 0; --i) header += kRule;
    header += kCorner;
    const std::size_t header_columns = text::display_width(header);
    out.push_back(tree_line(std::move(header), header_columns));

    std::string names = "   ";
    names += kLast;
    names += ' ';
    std::size_t names_columns = 5;
    names_columns += append_filled(names, std::string(kThen).append(tree.then_name), minus_clamped(w, 1));
    names += "     ";
    names_columns += 5;
    names_columns += append_filled(names, std::string(kOtherwise).append(tree.otherwise_name), w);
    out.push_back(tree_line(std::move(names), names_columns));

    // A `then` cell filled to width w is empty only when w is 0, and then
    // every cell of the column is.
    for (std::size_t k = 0; k < rows; ++k) {
        const bool last = k + 1 == rows;
        TextLine& cell = t[k];
        drop_filler(cell);
        const std::string_view g = mark(w == 0, last || w == 0);
        const std::string_view h = mark(o[k].text.empty(), last || o[k + 1].text.empty());
        std::string row;
        row.reserve(8 + g.size() + 1 + cell.text.size() + minus_clamped(w, cell.columns) + 2 + h.size() + 1 +
                    o[k].text.size());
        row.append(8, ' ');
        row += g;
        row += ' ';
        row += cell.text;
        row.append(minus_clamped(w, cell.columns), ' ');
        row += "  ";
        row += h;
        row += ' ';
        row += o[k].text;
        const std::size_t columns = 8 + (g.empty() ? 0 : 1) + 1 + std::max(w, cell.columns) + 2 +
                                    (h.empty() ? 0 : 1) + 1 + o[k].columns;
        out.push_back(tree_line(std::move(row), columns));
    }
}

}  // namespace orvane
