#include "core/text/debug_writer.hpp"

#include "core/panic.hpp"
#include "core/text/debug_string.hpp"
#include "core/text/float_text.hpp"

namespace orvane::text {
namespace {

constexpr std::size_t indent_width = 4;

}  // namespace

void DebugWriter::boolean(bool v) {
    begin_leaf();
    out_ += v ? "true" : "false";
}

void DebugWriter::real(double v) {
    begin_leaf();
    append_debug_float(out_, v);
}

void DebugWriter::plain_real(double v) {
    begin_leaf();
    append_plain_float(out_, v);
}

void DebugWriter::quoted(std::string_view text) {
    begin_leaf();
    // Line feeds come out escaped, so the quoted text holds no line break and one indentation
    // check before it is enough.
    append_debug_string(out_, text);
}

void DebugWriter::raw(std::string_view text) { put(text); }

void DebugWriter::put(std::string_view s) {
    // A line break only makes the next piece pending: an indentation is
    // written before text that follows it, never at the very end.
    while (!s.empty()) {
        const std::size_t nl = s.find('\n');
        const std::size_t len = nl == std::string_view::npos ? s.size() : nl + 1;
        // Runs for each piece, so even a blank line inside a nested text receives its indentation.
        begin_leaf();
        out_.append(s.data(), len);
        at_line_start_ = s[len - 1] == '\n';
        s.remove_prefix(len);
    }
}

void DebugWriter::begin_leaf() {
    if (at_line_start_ && depth_ != 0) out_.append(depth_ * indent_width, ' ');
    at_line_start_ = false;
}

void DebugWriter::begin_entry(const Delims& d, bool first) {
    if (!pretty_) {
        put(first ? d.compact_first : d.compact_next);
        return;
    }
    // The opening line is written at the outer depth; its line break leaves the indentation
    // pending, so the entry's first text picks up the deeper level.
    if (first) put(d.pretty_first);
    ++depth_;
}

void DebugWriter::end_entry() {
    if (!pretty_) return;
    put(",\n");
    if (depth_ == 0) [[unlikely]] panic("debug writer: an entry closed at nesting depth 0");
    // The line break just written is still pending, so the next text, a closing brace for example,
    // is indented at the outer level.
    --depth_;
}

}  // namespace orvane::text
