// The model text writer: readable text wrapped at 80 columns.
//
// One writer per rendering. It keeps the text, the column (bytes since the
// last line break, indentation included), the indentation written after each
// line break, and whether the expression being written has had a term yet.
// Every rendering starts from a fresh writer. Columns count UTF-8 bytes.
//
//   ModelWriter w;
//   w.write("Model: example");
//   w.newline();
//   w.term(2.0, [&](std::string& out) { out += "x"; });   // "2 * x"
//   w.constant(4.0);                                     // " + 4"
//   w.end_expression();
#pragma once

#include "core/panic.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class ModelWriter {
public:
    static constexpr std::size_t kWidth = 80;

    /// Appends "\n" and the indentation; the column becomes the indentation.
    void newline();
    /// Breaks the line first when the text would pass column 80, then appends it.
    void write(std::string_view text);
    /// One space, or a line break when the column is 80 or more.
    void space();
    /// space(), write(text), space().
    void write_token(std::string_view text);

    /// The text before a term's variable names ("", "-", "+ ", "- ", "2.5 * ", "- 2.5 * ").
    static void append_coefficient_prefix(std::string& out, bool first, double coefficient);

    /// Writes one term unless its coefficient compares equal to 0: a separating
    /// space after earlier terms, then prefix and names in one piece.
    /// `names(out)` appends the variable names joined by " * ".
    template <class Names>
    void term(double coefficient, Names&& names) {
        if (coefficient == 0.0) return;
        if (!at_expression_start_) space();
        scratch_.clear();
        append_coefficient_prefix(scratch_, at_expression_start_, coefficient);
        names(scratch_);
        write(scratch_);
        at_expression_start_ = false;
    }
    /// Writes the constant of an expression unless it compares equal to 0.
    void constant(double value);
    /// Marks the end of an expression: the next term starts afresh.
    void end_expression() noexcept { at_expression_start_ = true; }

    void indent_more() noexcept { indent_ += 2; }
    void indent_less() noexcept { indent_ -= 2; }

    [[nodiscard]] std::size_t column() const noexcept { return column_; }
    [[nodiscard]] const std::string& text() const noexcept { return buffer_; }
    [[nodiscard]] std::string take() && { return std::move(buffer_); }

    /// Records the fatal error of a name that could not be read (the first
    /// one is kept); the text written meanwhile is not to be used.
    void note_failure(std::string text) {
        if (!failure_) failure_ = DeferredPanic{std::move(text)};
    }
    [[nodiscard]] const std::optional<DeferredPanic>& failure() const noexcept { return failure_; }

private:
    std::string buffer_;
    std::optional<DeferredPanic> failure_;
    std::string scratch_;
    std::size_t column_ = 0;
    std::size_t indent_ = 0;
    bool at_expression_start_ = true;
};

}  // namespace orvane
