#include "translator/lp/lp_linear_sum.hpp"

#include <cmath>
#include <optional>

#include "core/text/float_read.hpp"
#include "translator/lp/lp_token.hpp"

namespace orvane {
namespace {

constexpr bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// Reads the text left to right; every method leaves `pos` after what it took.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skip_spaces() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }
    [[nodiscard]] bool at_end() const { return pos_ == text_.size(); }
    [[nodiscard]] char peek() const { return text_[pos_]; }
    void advance() { ++pos_; }

    /// A sign ("+" or "-") after spaces: -1.0 or 1.0, or nothing (nothing taken).
    std::optional<double> sign() {
        skip_spaces();
        if (at_end() || (peek() != '+' && peek() != '-')) return std::nullopt;
        const double s = peek() == '-' ? -1.0 : 1.0;
        advance();
        return s;
    }

    /// A finite number after spaces, when one starts here and reads as the
    /// tokenizer reads it; `failed` when a number starts but is none of those.
    std::optional<double> number(bool& failed) {
        skip_spaces();
        if (at_end() || (!is_ascii_digit(peek()) && peek() != '.')) return std::nullopt;
        const std::size_t end = lp_number_end(text_, pos_);
        const std::optional<double> value = text::read_unsigned_decimal(text_.substr(pos_, end - pos_));
        if (!value || !std::isfinite(*value)) {
            failed = true;
            return std::nullopt;
        }
        pos_ = end;
        return value;
    }

    /// An ASCII name after spaces, or an empty view (nothing taken); `failed`
    /// when the name runs into a non-ASCII character (which may continue it).
    std::string_view name(bool& failed) {
        skip_spaces();
        if (at_end() || !is_ascii_letter(peek())) return {};
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (is_ascii_letter(text_[pos_]) || is_ascii_digit(text_[pos_]) || text_[pos_] == '_'))
            ++pos_;
        if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) >= 0x80) failed = true;
        return text_.substr(start, pos_ - start);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

bool read_lp_linear_sum(std::string_view text, LpLinearSum& out) {
    out.terms.clear();
    out.constant = 0.0;
    Reader r(text);
    bool failed = false;
    double op = 1.0;  // the operator before the term: + or -
    for (;;) {
        const double unary = r.sign().value_or(1.0);
        const std::optional<double> number = r.number(failed);
        if (failed) return false;
        bool star = false;
        if (number) {
            r.skip_spaces();
            star = !r.at_end() && r.peek() == '*';
            if (star) r.advance();
        }
        const std::string_view name = r.name(failed);
        if (failed) return false;
        // A term without a name is a constant: a number not followed by "*".
        if (name.empty() && (!number || star)) return false;
        const double value = op * unary * number.value_or(1.0);
        if (!name.empty()) {
            if (value != 0.0) out.terms.push_back(LpLinearTerm{name, value});
        } else if (value != 0.0) {
            out.constant += value;
        }
        const std::optional<double> next = r.sign();
        if (!next) {
            r.skip_spaces();
            return r.at_end();
        }
        op = *next;
    }
}

}  // namespace orvane
