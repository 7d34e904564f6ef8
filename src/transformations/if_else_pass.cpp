/*
 * Asks a condition about the analysis cache, runs one of two pipelines on the model and reports
 * which one ran. The executor stores that answer in the cache under the pass's name, and backwards
 * reads it there instead of asking the condition again. The name is thus the link between the two
 * directions and must be the same in both. The remaining code renders the pass as text and reaches
 * the foreign objects it holds.
 */
#include "transformations/if_else_pass.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

#include "core/text/debug_string.hpp"
#include "transformations/any_pass.hpp"
#include "transformations/transform_error.hpp"

namespace orvane {
namespace {

// Relaxed increments suffice because only the distinctness of the numbers matters, not their order
// relative to other memory. The first unnamed pass becomes "if-else-0".
std::atomic<std::uint64_t> if_else_counter{0};

/// Appends "0x" and `address` in lowercase hexadecimal.
void append_address(std::string& out, std::uintptr_t address) {
    // Two hexadecimal digits per byte hold the largest address, so to_chars cannot run out of
    // room; 255 comes out as "0xff". No terminator is written, hence the append by range.
    char digits[2 * sizeof(std::uintptr_t)];
    const auto end = std::to_chars(digits, digits + sizeof digits, address, 16).ptr;
    out += "0x";
    out.append(digits, end);
}

}  // namespace

std::expected<bool, std::string> IfElseCondition::decide(const AnalysisCache& cache) const {
    // A native callback returns a plain bool, which becomes a successful result; only the foreign
    // callable can yield an error text.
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
    // Closes the outer parenthesis of both forms; the inner "Py(" was closed in its own branch.
    out += ')';
}

IfElsePass::IfElsePass(std::vector<std::string> required, IfElseCondition condition, PassBox<PipelinePass> then,
                       PassBox<PipelinePass> otherwise, std::optional<std::string> name)
    : requires_(std::move(required)),
      condition_(std::move(condition)),
      then_(std::move(then)),
      otherwise_(std::move(otherwise)) {
    // Reads the members, as the parameters have already been moved from. With required {a}, then
    // {b} and otherwise {a}, the list becomes {a, b, a}.
    for (const PassBox<PipelinePass>* branch : {&then_, &otherwise_}) {
        std::vector<std::string> more = (*branch)->requirements();
        requires_.insert(requires_.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    // Only the selected arm is evaluated, so a named pass leaves the counter alone.
    name_ = name ? std::move(*name)
                 : "if-else-" + std::to_string(if_else_counter.fetch_add(1, std::memory_order_relaxed));
}

AnyPass IfElsePass::to_any_pass() const { return AnyPass{any_pass::IfElse{*this}}; }

std::expected<IfElseRun, std::string> IfElsePass::run(Model model, const AnalysisCache& cache,
                                                      const PassList& top_level_passes) const {
    // Asked once per run: the same answer picks the branch and goes into IfElseInfo, so the walk
    // back follows the branch that really ran.
    std::expected<bool, std::string> fulfilled = condition_.decide(cache);
    if (!fulfilled) return std::unexpected(transform_error::compilation(std::move(fulfilled.error())).text);
    auto ir = branch(*fulfilled).run(std::move(model), cache, top_level_passes);
    // The executor puts its own prefix ahead of this one, so a branch error m reads "Error in
    // if-else pass: Compilation Error: m".
    if (!ir) return std::unexpected(transform_error::compilation(std::move(ir.error())).text);
    return IfElseRun{std::move(*ir), IfElseInfo{*fulfilled}};
}

std::expected<Solution, NestingTooDeep> IfElsePass::backwards(Solution solution, std::span<const LogElement> log,
                                                             const AnalysisCache& cache) const {
    const AnalysisValue* value = cache.find(name_);
    // A missing entry and a value of another type stored under this name both give null, and the
    // solution is then returned as it came.
    const auto* info = value != nullptr ? std::get_if<IfElseInfo>(value) : nullptr;
    if (info == nullptr) return solution;
    return branch(info->fulfilled_condition).backwards(std::move(solution), log, cache);
}

std::expected<void, NestingTooDeep> IfElsePass::append_lines(TextLines& out, unsigned depth) const {
    const bool both_empty = then_->len() == 0 && otherwise_->len() == 0;
    TextLines then_lines;
    TextLines otherwise_lines;
    // One non-empty branch is enough to render both. Each may fail on nesting depth, and out is
    // untouched until both have succeeded.
    if (!both_empty) {
        TextResult t = then_->passes_lines(depth + 1);
        if (!t) return std::unexpected(t.error());
        TextResult o = otherwise_->passes_lines(depth + 1);
        if (!o) return std::unexpected(o.error());
        then_lines = std::move(*t);
        otherwise_lines = std::move(*o);
    }
    const std::string then_name = both_empty ? std::string() : then_->name();
    const std::string otherwise_name = both_empty ? std::string() : otherwise_->name();
    append_tree_lines(out, TreeContent{name_, then_name, std::move(then_lines), otherwise_name,
                                     std::move(otherwise_lines), both_empty});
    return {};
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

// A nonzero answer from visit stops the traversal and is returned unchanged, so later objects are
// not visited. A callable emptied by a move is skipped.
int IfElsePass::visit_foreign(ForeignVisit visit, void* arg) const noexcept {
    if (const auto* foreign = std::get_if<IfElseCondition::PyCallback>(&condition_.value))
        if (foreign->callable.object() != nullptr)
            if (const int stop = visit(foreign->callable.object(), arg)) return stop;
    if (const int stop = then_->visit_foreign(visit, arg)) return stop;
    return otherwise_->visit_foreign(visit, arg);
}

}  // namespace orvane
