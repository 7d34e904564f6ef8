/*
 * Lays out text by tracking the column beside the buffer, and breaks lines only between pieces, so
 * a piece passed to write() is never split.
 */
#include "core/writer/model_writer.hpp"

#include <cmath>

#include "core/text/float_text.hpp"

namespace orvane {

void ModelWriter::newline() {
    buffer_ += '\n';
    buffer_.append(indent_, ' ');
    column_ = indent_;
}

void ModelWriter::write(std::string_view text) {
    // At column 78 two bytes still fit, while three break the line first. A piece wider than the
    // line runs past its end.
    if (column_ + text.size() > kWidth) newline();
    buffer_.append(text);
    column_ += text.size();
}

void ModelWriter::space() {
    if (column_ >= kWidth) {
        newline();
    } else {
        buffer_ += ' ';
        column_ += 1;
    }
}

void ModelWriter::write_token(std::string_view text) {
    space();
    write(text);
    space();
}

void ModelWriter::append_coefficient_prefix(std::string& out, bool first, double c) {
    if (c == 1.0) {
        if (!first) out += "+ ";
    } else if (c == -1.0) {
        out += first ? "-" : "- ";
    } else if (c < 0.0) {
        if (first) {
            text::append_plain_float(out, c);
        } else {
            out += "- ";
            text::append_plain_float(out, -c);
        }
        out += " * ";
    } else {
        // NaN fails the three tests above and is written here, like a positive value.
        if (!first) out += "+ ";
        text::append_plain_float(out, c);
        out += " * ";
    }
}

void ModelWriter::constant(double value) {
    if (value == 0.0) return;
    scratch_.clear();
    // With no term before it, -4 is written as "-4"; after a term it becomes "- 4".
    if (at_expression_start_) {
        text::append_plain_float(scratch_, value);
        write(scratch_);
        return;
    }
    space();
    if (value < 0.0) {
        scratch_ += "- ";
        text::append_plain_float(scratch_, -value);
    } else {
        scratch_ += "+ ";
        text::append_plain_float(scratch_, value);
    }
    write(scratch_);
}

}  // namespace orvane
