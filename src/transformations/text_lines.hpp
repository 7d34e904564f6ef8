// The text forms of pass lists, line by line.
//
// A pass list's text (the passes text of a pipeline, the text of a
// PassManager) is the text of its nodes joined by line breaks: marker lines
// of plain passes, the marker line of a nested pipeline followed by its own
// lines indented by two spaces, and the tree text of an if/else pass, which
// lays out the lines of both branches side by side. Lines are built as
// values that know their own widths, so that a tree lays out a nested tree
// without measuring it again:
//
//   - the lines of plain passes and pipeline markers count in bytes of
//     UTF-8, as the tree layout measures its `then` branch;
//   - the lines of a nested tree count in display columns, the unit in which
//     their own columns were filled, without their trailing spaces, which
//     were filler (an enclosing tree fills each `then` line again). So every
//     level of nesting makes a line a fixed number of columns wider, where
//     counting bytes would triple it ("─" is three bytes but one column) and
//     counting the filler would double it.
//
// A text nested deeper than kMaxTextNesting levels (or deeper than the
// stack allows) is refused: the text of nested if/else passes grows with the
// square of the depth.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/stack_room.hpp"

namespace orvane {

/// One line of the text of a pass list.
struct TextLine {
    std::string text;
    std::size_t columns = 0;  ///< its display width
    /// What an enclosing tree counts for it: bytes (plain lines), or display
    /// columns less `filler` (tree lines).
    std::size_t width = 0;
    /// Trailing spaces an enclosing tree drops before it fills the line
    /// again (tree lines; 0 for plain lines, which keep theirs).
    std::size_t filler = 0;
};

/// The lines of a text; the empty text is one empty line.
using TextLines = std::vector<TextLine>;

/// Pipelines and if/else branches nested deeper than this are refused.
inline constexpr unsigned kMaxTextNesting = 256;

/// The lines of a text, or the refusal of a nesting too deep.
using TextResult = std::expected<TextLines, NestingTooDeep>;

/// A line of a plain pass: its own bytes count. O(bytes).
[[nodiscard]] TextLine plain_line(std::string text);

/// The lines joined by "\n". O(bytes).
[[nodiscard]] std::string join_lines(const TextLines& lines);

/// Appends a pipeline's lines: "🛢️ name", then each of `inner` (its passes
/// text) after two spaces. O(bytes of `inner`).
void append_pipeline_lines(TextLines& out, std::string_view name, TextLines inner);

/// What the tree text of an if/else pass is made of.
struct TreeContent {
    std::string_view name;
    std::string_view then_name;
    TextLines then_lines;  ///< the passes text of `then`
    std::string_view otherwise_name;
    TextLines otherwise_lines;
    bool both_empty;  ///< neither branch has passes
};

/// Appends the tree text of an if/else pass: "❔ name (empty)" when both
/// branches are empty; else the header "❔ name ───┐", the line naming both
/// branches, and one row per line of the longer branch, the `then` lines
/// filled to the widest of them. O(bytes of the result).
void append_tree_lines(TextLines& out, TreeContent tree);

}  // namespace orvane
