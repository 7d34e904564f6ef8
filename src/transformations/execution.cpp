/*
 * Runs a pass list forwards and maps solutions backwards through the same list. Going forwards,
 * one Execution object owns the working model and cache; each node takes the model, hands back a
 * replacement and leaves a Step that becomes its log entry. The backward walk depends on that log:
 * entry i tells whether pass i changed anything and carries the nested log of a pipeline or
 * if/else pass. It therefore needs the list, log and final cache of the same run.
 */
#include "transformations/execution.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "core/solution/timing.hpp"
#include "core/util/bounded_text.hpp"
#include "core/util/stack_room.hpp"

namespace orvane {
namespace {

// Shared by three pass kinds: kind "analysis", name p and message m give "Error in analysis pass
// 'p': m". The prefix goes on through prepend_bounded, not plain concatenation, to keep nested
// texts bounded.
std::string pass_failure(std::string_view kind, const TransformationPassError& e) {
    std::string prefix = "Error in ";
    prefix += kind;
    prefix += " pass '";
    prefix += e.name;
    prefix += "': ";
    std::string text = e.message;
    prepend_bounded(text, prefix);
    return text;
}

/// What one node left for its log entry.
struct Step {
    // backwards_walk reads this to decide whether a node needs undoing; nested is filled only for
    // pipeline and if/else nodes.
    ActionType kind = ActionType::DidNothing;
    std::optional<std::vector<LogElement>> nested;
};

/// The working state of one execute_passes call.
class Execution {
public:
    Execution(Model model, AnalysisCache cache, const PassList& top_level)
        : model_(std::move(model)), cache_(std::move(cache)), top_level_(top_level) {}

    /// Runs one node; the failure text ends the run.
    std::expected<Step, std::string> run(const PassNode& node) {
        // The static type of the unboxed pass selects the run_pass overload, so a new node
        // alternative needs an overload of its own.
        return std::visit([&](const auto& pass) { return run_pass(*pass); }, node.pass());
    }

    // Callable only on an rvalue because it moves the model and cache out, leaving the object
    // spent.
    IR finish(std::vector<LogElement> log) && {
        return IR{std::move(model_), std::nullopt, std::move(cache_), std::move(log)};
    }

private:
    std::expected<Step, std::string> run_pass(const TransformationPass& pass) {
        // The model is moved out here and not put back on failure, so no further node may run
        // after an error; execute_passes returns at once.
        auto outcome = pass.run(std::move(model_), cache_);
        if (!outcome) return std::unexpected(pass_failure("transformation", outcome.error()));
        model_ = std::move(outcome->model);
        switch (outcome->action) {
            case ActionType::DidTransform:
                if (!outcome->analysis) return Step{ActionType::DidTransform, std::nullopt};
                cache_.insert(pass.name(), std::move(*outcome->analysis));
                return Step{ActionType::DidAnalysisTransform, std::nullopt};
            // An analysis value in the outcome is dropped in this case, though the outcome's model
            // has already replaced the working one.
            case ActionType::DidNothing:
                return Step{ActionType::DidNothing, std::nullopt};
            default:
                panic("unexpected action type from TransformationPass!");
        }
    }

    std::expected<Step, std::string> run_pass(const AnalysisPass& pass) {
        // The model is passed without a move because it stays the working model for the next node.
        return store(pass, "analysis", pass.run(model_, cache_));
    }

    std::expected<Step, std::string> run_pass(const MetaAnalysisPass& pass) {
        // Receives the top-level list even when this node sits inside a pipeline or branch, so it
        // sees the whole program of passes.
        return store(pass, "meta-analysis", pass.run(top_level_, cache_));
    }

    std::expected<Step, std::string> run_pass(const PipelinePass& pass) {
        // The model is moved but the cache is not: the entries here must survive, and those the
        // pipeline returns are merged in afterwards.
        auto ir = pass.run(std::move(model_), cache_, top_level_);
        if (!ir) return std::unexpected(std::move(ir.error()));
        model_ = std::move(ir->model);
        cache_.merge(std::move(ir->cache));
        return Step{ActionType::DidPipeline, std::move(ir->execution_log)};
    }

    std::expected<Step, std::string> run_pass(const IfElsePass& pass) {
        auto ran = pass.run(std::move(model_), cache_, top_level_);
        if (!ran) {
            prepend_bounded(ran.error(), "Error in if-else pass: ");
            return std::unexpected(std::move(ran.error()));
        }
        model_ = std::move(ran->ir.model);
        // IfElsePass::backwards looks up the chosen branch under this same name, so without this
        // entry the solution would skip the branch.
        cache_.insert(pass.name(), ran->info);
        cache_.merge(std::move(ran->ir.cache));
        return Step{ActionType::DidIfElse, std::move(ran->ir.execution_log)};
    }

    template <class P>
    std::expected<Step, std::string> store(const P& pass, std::string_view kind, AnalysisResult result) {
        // The result has two layers: an error ends the run, an empty optional means the pass ran
        // but had no value and leaves the cache alone, and a filled one is stored under the pass
        // name.
        if (!result) return std::unexpected(pass_failure(kind, result.error()));
        if (!*result) return Step{ActionType::DidNothing, std::nullopt};
        cache_.insert(pass.name(), std::move(**result));
        return Step{ActionType::DidAnalysis, std::nullopt};
    }

    Model model_;
    AnalysisCache cache_;
    // Held by reference, so the caller's list must outlive the Execution.
    const PassList& top_level_;
};

}  // namespace

std::expected<IR, std::string> execute_passes(const PassList& passes, Model model, AnalysisCache cache,
                                              const PassList& top_level_passes) {
    // Every nesting (a pipeline, an if/else branch, a pass that runs a
    // manager again) comes through here.
    if (!stack_room_left()) return std::unexpected(std::string(kRunTooDeep));
    Execution execution(std::move(model), std::move(cache), top_level_passes);
    std::vector<LogElement> log;
    log.reserve(passes.size());
    for (const PassNode& node : passes) {
        const WallTime start = wall_clock_now();
        auto step = execution.run(node);
        if (!step) return std::unexpected(std::move(step.error()));
        const WallTime end = wall_clock_now();
        // An entry is pushed even for DidNothing, which keeps log[i] paired with passes[i] for the
        // backward walk.
        log.push_back(LogElement{Timing{start, end, std::nullopt}, node.name(), std::move(step->nested), step->kind});
    }
    return std::move(execution).finish(std::move(log));
}

std::expected<Solution, NestingTooDeep> backwards_walk(const PassList& passes, Solution solution,
                                                       std::span<const LogElement> log, const AnalysisCache& cache) {
    if (!stack_room_left()) return std::unexpected(NestingTooDeep{});
    // Last pass first, since the solution belongs to the final model. The test precedes the
    // decrement: three pairs give i = 2, 1, 0, and an empty list or log skips the body without the
    // unsigned index wrapping inside it.
    for (std::size_t i = std::min(passes.size(), log.size()); i-- > 0;) {
        const LogElement& entry = log[i];
        // A view into the entry, not a copy; an entry without a nested log gives an empty span.
        const std::span<const LogElement> nested =
            entry.nested ? std::span<const LogElement>(*entry.nested) : std::span<const LogElement>();
        const PassNode::Variant& pass = passes[i].pass();
        switch (passes[i].kind()) {
            case PassNode::Kind::Transformation:
                // Skipping DidNothing matters for correctness: ChangeSensePass::backwards, for
                // one, would negate values that its run never negated.
                if (entry.kind == ActionType::DidTransform || entry.kind == ActionType::DidAnalysisTransform)
                    solution = std::get<PassBox<TransformationPass>>(pass)->backwards(std::move(solution), cache);
                break;
            case PassNode::Kind::IfElse:
                if (entry.kind == ActionType::DidIfElse) {
                    auto back = std::get<PassBox<IfElsePass>>(pass)->backwards(std::move(solution), nested, cache);
                    if (!back) return back;
                    solution = std::move(*back);
                }
                break;
            case PassNode::Kind::Pipeline:
                if (entry.kind == ActionType::DidPipeline) {
                    auto back = std::get<PassBox<PipelinePass>>(pass)->backwards(std::move(solution), nested, cache);
                    if (!back) return back;
                    solution = std::move(*back);
                }
                break;
            // These passes produce cache values and no replacement model, so there is nothing to
            // undo.
            case PassNode::Kind::Analysis:
            case PassNode::Kind::MetaAnalysis:
                break;
        }
    }
    return solution;
}

}  // namespace orvane
