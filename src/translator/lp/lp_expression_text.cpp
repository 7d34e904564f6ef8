#include "translator/lp/lp_expression_text.hpp"

#include <cmath>
#include <cstring>
#include <optional>

#include "core/expression/expression_terms.hpp"
#include "core/text/float_text.hpp"
#include "core/util/interrupt.hpp"

namespace orvane {

void LpNameTable::push(std::string_view name) {
    Entry e{};
    if (name.size() < sizeof e.text + 1 && name.size() != kLong) {
        std::memcpy(e.text, name.data(), name.size());
        e.size = static_cast<std::uint8_t>(name.size());
    } else {
        const std::uint64_t offset = pool_.size();
        const auto length = static_cast<std::uint32_t>(name.size());
        if (length != name.size()) [[unlikely]] panic("LP writer: a name of 4 GiB or more");
        pool_ += name;
        std::memcpy(e.text, &offset, sizeof offset);
        std::memcpy(e.text + sizeof offset, &length, sizeof length);
        e.size = kLong;
    }
    entries_.push_back(e);
}

std::string_view LpNameTable::operator[](VarId id) const {
    const std::size_t i = index_of(id);
    if (i >= entries_.size()) [[unlikely]] panic_index("variable slot", i, entries_.size());
    const Entry& e = entries_[i];
    if (e.size != kLong) return {e.text, e.size};
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    std::memcpy(&offset, e.text, sizeof offset);
    std::memcpy(&length, e.text + sizeof offset, sizeof length);
    return std::string_view(pool_).substr(offset, length);
}

namespace {

/// Sums of up to this many linear terms have their names prefetched.
constexpr std::uint64_t kPrefetchedTerms = 64;

/// Whether the plain text of `c` starts with "-".
bool negative(double c) { return std::signbit(c) && !std::isnan(c); }

/// Writes the terms of one sum.
class SumWriter {
public:
    explicit SumWriter(std::string& out) : out_(out) {}

    /// The coefficient part of the next term: 'c ' or nothing for the first
    /// term, ' + c ', ' - |c| ' or ' + ' for the others (c = 1 shows no number).
    void coefficient(double c) {
        if (first_) {
            first_ = false;
            if (c == 1.0) return;
            text::append_plain_float(out_, c);
        } else if (negative(c)) {
            out_ += " - ";
            text::append_plain_float(out_, -c);
        } else {
            out_ += " + ";
            if (c == 1.0) return;
            text::append_plain_float(out_, c);
        }
        out_ += ' ';
    }
    [[nodiscard]] bool empty() const noexcept { return first_; }

private:
    std::string& out_;
    bool first_ = true;
};

/// The text of `e` (without a higher-order part), names from name(VarId);
/// false when an ask for interrupts said stop (the text is then cut short).
template <class NameOf>
bool append_text(std::string& out, const Expression& e, bool keep_quadratic_coefficients, bool halved,
                 NameOf&& name) {
    InterruptCheck count(work::kNumberText);  // a term is some hundred steps, its float above all
    bool bracket = false;
    if (expr::has_quadratic(e)) {
        const std::size_t from = out.size();
        out += "[ ";
        SumWriter sum(out);
        expr::for_each_quadratic(e, [&](VarId row, VarId neighbour, double c) {
            if (c == 0.0 || count.before_item()) return;
            sum.coefficient(keep_quadratic_coefficients ? c : 2.0 * c);
            out += name(row);
            if (row == neighbour) {
                out += " ^ 2";
            } else {
                out += " * ";
                out += name(neighbour);
            }
        });
        bracket = !sum.empty();
        if (bracket) {
            out += " ]";
            if (halved) out += " / 2";
        } else {
            out.resize(from);  // no non-zero entry: no bracket
        }
    }

    bool first_linear = true;
    SumWriter sum(out);
    expr::for_each_linear_nonzero(e, [&](VarId id, double c) {
        if (count.before_item()) return;
        // After the bracket: " + " and the term, whose leading "-" takes the "+" away.
        if (first_linear && bracket) out += negative(c) ? " " : " + ";
        first_linear = false;
        sum.coefficient(c);
        out += name(id);
    });

    const double offset = expr::offset(e);
    if (offset != 0.0) {
        if (negative(offset)) {
            out += " - ";
            text::append_plain_float(out, -offset);
        } else {
            out += " + ";
            text::append_plain_float(out, offset);
        }
    }
    return !count.at_end();
}

}  // namespace

std::expected<void, TranslationErr> append_lp_expression_text(std::string& out, const Expression& e,
                                                              bool keep_quadratic_coefficients, bool halved) {
    if (expr::has_higher_order(e)) return std::unexpected(translation_error::higher_order_terms());
    std::optional<EnvHandle::ReadGuard> env;
    const bool whole = append_text(out, e, keep_quadratic_coefficients, halved, [&](VarId id) -> std::string_view {
        if (!env) env.emplace(expr::env(e).read());
        return (*env)->slot(index_of(id)).name;
    });
    if (!whole) return std::unexpected(interrupted_error<TranslationErrc>());
    return {};
}

std::expected<void, TranslationErr> append_lp_expression_text(std::string& out, const Expression& e,
                                                              bool keep_quadratic_coefficients, bool halved,
                                                              const LpNameTable& names) {
    if (expr::has_higher_order(e)) return std::unexpected(translation_error::higher_order_terms());
    // The names of a short sum are fetched together rather than one miss after another.
    if (expr::num_variables(e) <= kPrefetchedTerms)
        expr::for_each_linear_nonzero(e, [&](VarId id, double) { names.prefetch(id); });
    if (!append_text(out, e, keep_quadratic_coefficients, halved, [&](VarId id) { return names[id]; }))
        return std::unexpected(interrupted_error<TranslationErrc>());
    return {};
}

}  // namespace orvane
