#include "transformations/if_else_pass.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/text/debug_string.hpp"
#include "core/text/unicode.hpp"
#include "transformations/any_pass.hpp"

namespace orvane {
namespace {

std::atomic<std::uint64_t> if_else_counter{0};

/// Appends "0x" and `address` in lowercase hexadecimal.
void append_address(std::string& out, std::uintptr_t address) {
    char digits[2 * sizeof(std::uintptr_t)];
    const auto end = std::to_chars(digits, digits + sizeof digits, address, 16).ptr;
    out += "0x";
    out.append(digits, end);
}

/// `text` cut at every "\n"; the empty text gives one empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

/// Appends `text` and spaces until it is `width` terminal columns wide.
void append_filled(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    const std::size_t has = text::display_width(text);
    if (has < width) out.append(width - has, ' ');
}

/// The mark of row `k` of a column: none for an empty cell, "└" for the
/// last row or one above an empty cell, else "├".
std::string_view mark(bool cell_empty, bool next_empty) {
    if (cell_empty) return "";
    return next_empty ? "\u2514" : "\u251C";
}

/// `a - b` for unsigned counts, 0 where it would be negative.
std::size_t minus_clamped(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

}  // namespace

std::expected<bool, std::string> IfElseCondition::decide(const AnalysisCache& cache) const {
    if (const auto* native = std::get_if<RsCallback>(&value)) return native->decide(cache);
    const auto& foreign = std::get<PyCallback>(value);
    return foreign.decide(foreign.callable.object(), cache);
}

void IfElseCondition::append_debug(std::string& out) const {
    if (const auto* native = std::get_if<RsCallback>(&value)) {
        out += "RsCallback(";
        append_address(out, reinterpret_cast<std::uintptr_t>(native->decide));
    } else {
        out += "PyCallback(Py(";
        append_address(out, reinterpret_cast<std::uintptr_t>(std::get<PyCallback>(value).callable.object()));
        out += ')';
    }
    out += ')';
}

IfElsePass::IfElsePass(std::vector<std::string> required, IfElseCondition condition, PassBox<PipelinePass> then,
                       PassBox<PipelinePass> otherwise, std::optional<std::string> name)
    : requires_(std::move(required)),
      condition_(std::move(condition)),
      then_(std::move(then)),
      otherwise_(std::move(otherwise)) {
    for (const PassBox<PipelinePass>* branch : {&then_, &otherwise_}) {
        std::vector<std::string> more = (*branch)->requirements();
        requires_.insert(requires_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    name_ = name ? std::move(*name)
                 : "if-else-" + std::to_string(if_else_counter.fetch_add(1, std::memory_order_relaxed));
}

AnyPass IfElsePass::to_any_pass() const { return AnyPass{any_pass::IfElse{*this}}; }

std::expected<IfElseRun, std::string> IfElsePass::run(Model model, const AnalysisCache& cache,
                                                      const PassList& top_level_passes) const {
    const std::expected<bool, std::string> fulfilled = condition_.decide(cache);
    if (!fulfilled) return std::unexpected("Compilation Error: " + fulfilled.error());
    auto ir = branch(*fulfilled).run(std::move(model), cache, top_level_passes);
    if (!ir) return std::unexpected("Compilation Error: " + ir.error());
    return IfElseRun{std::move(*ir), IfElseInfo{*fulfilled}};
}

Solution IfElsePass::backwards(Solution solution, std::span<const LogElement> log, const AnalysisCache& cache) const {
    const AnalysisValue* value = cache.find(name_);
    const auto* info = value != nullptr ? std::get_if<IfElseInfo>(value) : nullptr;
    if (info == nullptr) return solution;
    return branch(info->fulfilled_condition).backwards(std::move(solution), log, cache);
}

void IfElsePass::append_text(std::string& out) const {
    if (then_->len() == 0 && otherwise_->len() == 0) {
        out += "\u2754 ";
        out += name_;
        out += " (empty)";
        return;
    }
    const std::string then_text = then_->passes_text();
    const std::string otherwise_text = otherwise_->passes_text();
    std::vector<std::string_view> t = lines_of(then_text);
    std::vector<std::string_view> o = lines_of(otherwise_text);
    std::size_t w = 0;
    for (const std::string_view line : t) w = std::max(w, line.size());
    const std::size_t rows = std::max(t.size(), o.size());
    t.resize(rows);
    o.resize(rows);

    out += "\u2754 ";
    out += name_;
    out += ' ';
    for (std::size_t i = minus_clamped(w + 6, name_.size()); i > 0; --i) out += "\u2500";
    out += "\u2510\n   \u2514 ";
    append_filled(out, "\u2714  " + then_->name(), minus_clamped(w, 1));
    out += "     ";
    append_filled(out, "\u274C " + otherwise_->name(), w);
    out += '\n';

    // A `then` cell filled to width w is empty only when w is 0, and then
    // every cell of the column is.
    for (std::size_t k = 0; k < rows; ++k) {
        const bool last = k + 1 == rows;
        out += "        ";
        out += mark(w == 0, last || w == 0);
        out += ' ';
        append_filled(out, t[k], w);
        out += "  ";
        out += mark(o[k].empty(), last || o[k + 1].empty());
        out += ' ';
        out += o[k];
        if (!last) out += '\n';
    }
}

void IfElsePass::append_debug(std::string& out) const {
    out += "IfElsePass { requires: [";
    for (std::size_t i = 0; i < requires_.size(); ++i) {
        if (i > 0) out += ", ";
        text::append_debug_string(out, requires_[i]);
    }
    out += "], condition: ";
    condition_.append_debug(out);
    out += ", then: ";
    then_->append_debug(out);
    out += ", otherwise: ";
    otherwise_->append_debug(out);
    out += ", name: ";
    text::append_debug_string(out, name_);
    out += " }";
}

int IfElsePass::visit_foreign(ForeignVisit visit, void* arg) const noexcept {
    if (const auto* foreign = std::get_if<IfElseCondition::PyCallback>(&condition_.value))
        if (foreign->callable.object() != nullptr)
            if (const int stop = visit(foreign->callable.object(), arg)) return stop;
    if (const int stop = then_->visit_foreign(visit, arg)) return stop;
    return otherwise_->visit_foreign(visit, arg);
}

}  // namespace orvane
