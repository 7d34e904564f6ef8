/*
 * Holds a pass list that runs as one pass and keeps books on which names it needs from outside and
 * which it provides. The constructor and add send each node through book in list order, since what
 * a pass provides or makes stale matters only to those after it. Running and walking back are left
 * to the executor's functions over the held list.
 */
#include "transformations/pipeline.hpp"

#include <atomic>
#include <cstdint>
#include <utility>

#include "core/panic.hpp"
#include "core/text/debug_string.hpp"
#include "transformations/any_pass.hpp"
#include "transformations/execution.hpp"

namespace orvane {

namespace {

std::atomic<std::uint64_t> pipeline_counter{0};

template <class Set>
void append_debug_names(std::string& out, const Set& names) {
    bool first = true;
    for (const std::string& name : names) {
        if (!first) out += ", ";
        first = false;
        text::append_debug_string(out, name);
    }
}

}  // namespace

Pipeline::Pipeline(PassList passes, std::optional<std::string> name) {
    for (const PassNode& node : passes) book(node);
    passes_ = std::move(passes);
    // Drawn even when a name is given, so if the first pipeline of a process is named, an unnamed
    // second one becomes pipeline-1. Relaxed order is enough, as the number just has to be unique.
    const std::uint64_t number = pipeline_counter.fetch_add(1, std::memory_order_relaxed);
    name_ = name ? std::move(*name) : "pipeline-" + std::to_string(number);
}

void Pipeline::book(const PassNode& node) {
    // Every read (which may run a pass's own code and fail fatally) comes
    // before the first change.
    std::vector<std::string> requirements = node.requirements();
    std::vector<std::string> invalidated;
    std::vector<std::string> provided;
    if (node.kind() == PassNode::Kind::Transformation)
        invalidated = std::get<PassBox<TransformationPass>>(node.pass())->invalidates();
    else if (node.kind() == PassNode::Kind::Pipeline)
        provided = std::get<PassBox<PipelinePass>>(node.pass())->satisfies();
    std::string name = node.name();

    // A name is required if nothing before it satisfies it, and is listed once. In a new pipeline,
    // A requiring x and then B requiring x and A leave just x in required_order_.
    for (std::string& requirement : requirements) {
        if (satisfied_.contains(requirement) || required_.contains(requirement)) continue;
        required_.insert(requirement);
        required_order_.push_back(std::move(requirement));
    }
    // Comes after the requirements, so a pass may need a result that it makes stale itself. Its
    // own name goes in last and stays satisfied even if it invalidates that too.
    for (const std::string& stale : invalidated)
        if (auto it = satisfied_.find(stale); it != satisfied_.end()) satisfied_.erase(it);
    for (std::string& name_provided : provided) satisfied_.insert(std::move(name_provided));
    satisfied_.insert(std::move(name));
}

void Pipeline::add(PassNode node) {
    // With room made first, the push_back needs no allocation that could fail after book has
    // changed the sets, so books and list stay in step.
    passes_.reserve(passes_.size() + 1);
    book(node);
    passes_.push_back(std::move(node));
}

void Pipeline::append_debug(std::string& out) const {
    out += "Pipeline { passes: [";
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        if (i > 0) out += ", ";
        // Qualified because the member append_debug hides the free function for nodes.
        orvane::append_debug(out, passes_[i]);
    }
    out += "], required: {";
    append_debug_names(out, required_order_);
    out += "}, satisfied: {";
    append_debug_names(out, satisfied_);
    out += "}, name: ";
    text::append_debug_string(out, name_);
    out += " }";
}

AnyPass Pipeline::to_any_pass() const { panic("a pipeline record has no pass union value of its own"); }

std::unique_ptr<PipelinePass> Pipeline::clone() const { return std::make_unique<Pipeline>(*this); }

std::expected<IR, std::string> Pipeline::run(Model model, const AnalysisCache& cache,
                                             const PassList& top_level_passes) const {
    // The executor works on its own copy of the cache; what the passes add comes back in the IR.
    return execute_passes(passes_, std::move(model), AnalysisCache(cache), top_level_passes);
}

std::expected<Solution, NestingTooDeep> Pipeline::backwards(Solution solution, std::span<const LogElement> log,
                                                           const AnalysisCache& cache) const {
    return backwards_walk(passes_, std::move(solution), log, cache);
}

std::vector<std::string> Pipeline::satisfies() const { return {satisfied_.begin(), satisfied_.end()}; }

int Pipeline::visit_foreign(ForeignVisit visit, void* arg) const noexcept {
    for (const PassNode& node : passes_)
        if (const int stop = node.visit_foreign(visit, arg)) return stop;
    return 0;
}

}  // namespace orvane
