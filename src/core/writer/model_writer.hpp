// The model text writer: readable text wrapped at 80 columns.
//
// One writer per rendering. It keeps the text, the column (bytes since the
// last line break, indentation included), the indentation written after each
// line break, and whether the expression being written has had a term yet.
// Every rendering starts from a fresh writer. Columns count UTF-8 bytes.
// Terms and the pieces a rendering counts with go_on() check for interrupts
// now and then; once told to stop, a writer skips them all and fails.
//
//   ModelWriter w;
//   w.write("Model: example");
//   w.newline();
//   w.term(2.0, [&](std::string& out) { out += "x"; });   // "2 * x"
//   w.constant(4.0);                                     // " + 4"
//   w.end_expression();
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/interrupt.hpp"
#include "core/writer/text_error.hpp"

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
        if (coefficient == 0.0 || !go_on()) return;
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

    /// Counts one piece of the text (a term, a constraint, a variable's
    /// entry) and checks for interrupts once per run of them. False once
    /// told to stop: the caller skips the piece and the text fails as
    /// interrupted.
    bool go_on() {
        if (!pieces_.before_item()) [[likely]]
            return true;
        if (!failure_) failure_ = interrupted_error<TextErrc>();
        return false;
    }

    /// At the end of a rendering: counts the pieces since the last check and
    /// checks once more, so that a short text checks too.
    void finish_checks() {
        if (pieces_.at_end() && !failure_) failure_ = interrupted_error<TextErrc>();
    }

    /// Records the fatal error of a name that could not be read; the text
    /// written meanwhile is not to be used.
    void note_missing_variable(std::string text) {
        if (!failure_) failure_ = TextError{TextErrc::missing_variable, std::move(text)};
    }
    /// Why the text is not to be used: the first failure met.
    [[nodiscard]] const std::optional<TextError>& failure() const noexcept { return failure_; }

private:
    std::string buffer_;
    std::optional<TextError> failure_;
    /// A piece is some hundred steps, the text of its number above all.
    InterruptCheck pieces_{work::kNumberText};
    std::string scratch_;
    std::size_t column_ = 0;
    std::size_t indent_ = 0;
    bool at_expression_start_ = true;
};

}  // namespace orvane
