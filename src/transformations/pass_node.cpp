/*
 * Wraps a pass of one of five kinds in a node and turns nodes and lists into text. The factories
 * fix the kind by the box type they build, and the common operations go through std::visit to
 * whichever pass is held. For the tree text, pass_list_lines collects lines from append_lines,
 * which asks pipelines and if/else passes for their own inner lines; a refusal for too deep
 * nesting is handed back up as an error value.
 */
#include "transformations/pass_node.hpp"

#include <string_view>
#include <utility>

#include "core/util/stack_room.hpp"

namespace orvane {

int Pass::visit_foreign(ForeignVisit, void*) const noexcept { return 0; }

PassNode PassNode::transformation(std::unique_ptr<TransformationPass> pass) {
    return PassNode(PassBox<TransformationPass>(std::move(pass)));
}
PassNode PassNode::analysis(std::unique_ptr<AnalysisPass> pass) {
    return PassNode(PassBox<AnalysisPass>(std::move(pass)));
}
PassNode PassNode::if_else(std::unique_ptr<IfElsePass> pass) { return PassNode(PassBox<IfElsePass>(std::move(pass))); }
PassNode PassNode::pipeline(std::unique_ptr<PipelinePass> pass) {
    return PassNode(PassBox<PipelinePass>(std::move(pass)));
}
PassNode PassNode::meta_analysis(std::unique_ptr<MetaAnalysisPass> pass) {
    return PassNode(PassBox<MetaAnalysisPass>(std::move(pass)));
}

std::string PassNode::name() const {
    return std::visit([](const auto& pass) { return pass->name(); }, pass_);
}

std::vector<std::string> PassNode::requirements() const {
    return std::visit([](const auto& pass) { return pass->requirements(); }, pass_);
}

int PassNode::visit_foreign(ForeignVisit visit, void* arg) const noexcept {
    return std::visit([&](const auto& pass) { return pass->visit_foreign(visit, arg); }, pass_);
}

namespace {

// Indexed by Kind, which is the variant's index, so the order here must follow both: a node
// holding an if/else pass has index 2 and prints as IfElse(...).
constexpr const char* kVariantNames[] = {"Transformation", "Analysis", "IfElse", "Pipeline", "MetaAnalysis"};

/// A marker followed by a name, as a plain line.
TextLine marked(std::string_view marker, std::string name) {
    name.insert(0, marker);
    return plain_line(std::move(name));
}

}  // namespace

std::expected<void, NestingTooDeep> append_lines(TextLines& out, const PassNode& node, unsigned depth) {
    const PassNode::Variant& pass = node.pass();
    switch (node.kind()) {
        case PassNode::Kind::Transformation:
            out.push_back(marked("\u2699\ufe0f ", std::get<PassBox<TransformationPass>>(pass)->name()));
            return {};
        case PassNode::Kind::Analysis:
            out.push_back(marked("\U0001F50E ", std::get<PassBox<AnalysisPass>>(pass)->name()));
            return {};
        case PassNode::Kind::IfElse:
            return std::get<PassBox<IfElsePass>>(pass)->append_lines(out, depth);
        case PassNode::Kind::Pipeline: {
            const PipelinePass& pipeline = *std::get<PassBox<PipelinePass>>(pass);
            // The pipeline's passes sit one level below its own line. A refusal returns before
            // anything of this pipeline is added to out.
            TextResult inner = pipeline.passes_lines(depth + 1);
            if (!inner) return std::unexpected(inner.error());
            append_pipeline_lines(out, pipeline.name(), std::move(*inner));
            return {};
        }
        case PassNode::Kind::MetaAnalysis:
            out.push_back(marked("\U0001F9E0 ", std::get<PassBox<MetaAnalysisPass>>(pass)->name()));
            out.push_back(plain_line("  "));
            return {};
    }
    // Each of the five kinds returns inside the switch; this covers the path after it.
    return {};
}

TextResult pass_list_lines(const PassList& passes, unsigned depth) {
    // Depth counts from 0, so a list at exactly kMaxTextNesting may still be rendered and the next
    // level is refused. The stack is checked as well, since the room left also depends on how deep
    // the caller already was.
    if (depth > kMaxTextNesting || !stack_room_left()) return std::unexpected(NestingTooDeep{});
    TextLines lines;
    for (const PassNode& node : passes)
        if (auto appended = append_lines(lines, node, depth); !appended) return std::unexpected(appended.error());
    // Without this line an empty pipeline would have nothing to indent under its name; joined on
    // its own it gives the empty text.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

std::expected<std::string, NestingTooDeep> passes_text(const PassList& passes) {
    const TextResult lines = pass_list_lines(passes, 0);
    if (!lines) return std::unexpected(lines.error());
    return join_lines(*lines);
}

std::expected<std::string, NestingTooDeep> pipeline_text(std::string_view name, const PassList& passes) {
    TextResult inner = pass_list_lines(passes, 0);
    if (!inner) return std::unexpected(inner.error());
    TextLines lines;
    append_pipeline_lines(lines, name, std::move(*inner));
    return join_lines(lines);
}

void append_debug(std::string& out, const PassNode& node) {
    out += kVariantNames[static_cast<std::size_t>(node.kind())];
    out += '(';
    std::visit([&out](const auto& pass) { pass->append_debug(out); }, node.pass());
    out += ')';
}

}  // namespace orvane
