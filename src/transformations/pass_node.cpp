#include "transformations/pass_node.hpp"

#include <string_view>
#include <utility>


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

/// `text` with two spaces after every "\n".
void append_indented(std::string& out, std::string_view text) {
    for (const char c : text) {
        out += c;
        if (c == '\n') out += "  ";
    }
}

constexpr const char* kVariantNames[] = {"Transformation", "Analysis", "IfElse", "Pipeline", "MetaAnalysis"};

}  // namespace

void append_pipeline_text(std::string& out, std::string_view name, std::string_view passes_text) {
    out += "\U0001F6E2\ufe0f ";
    out += name;
    out += "\n  ";
    append_indented(out, passes_text);
}

void append_text(std::string& out, const PassNode& node) {
    const PassNode::Variant& pass = node.pass();
    switch (node.kind()) {
        case PassNode::Kind::Transformation:
            out += "\u2699\ufe0f ";
            out += std::get<PassBox<TransformationPass>>(pass)->name();
            return;
        case PassNode::Kind::Analysis:
            out += "\U0001F50E ";
            out += std::get<PassBox<AnalysisPass>>(pass)->name();
            return;
        case PassNode::Kind::IfElse:
            std::get<PassBox<IfElsePass>>(pass)->append_text(out);
            return;
        case PassNode::Kind::Pipeline: {
            const PipelinePass& pipeline = *std::get<PassBox<PipelinePass>>(pass);
            append_pipeline_text(out, pipeline.name(), pipeline.passes_text());
            return;
        }
        case PassNode::Kind::MetaAnalysis:
            out += "\U0001F9E0 ";
            out += std::get<PassBox<MetaAnalysisPass>>(pass)->name();
            out += "\n  ";
            return;
    }
}

void append_debug(std::string& out, const PassNode& node) {
    out += kVariantNames[static_cast<std::size_t>(node.kind())];
    out += '(';
    std::visit([&out](const auto& pass) { pass->append_debug(out); }, node.pass());
    out += ')';
}

std::string passes_text(const PassList& passes) {
    std::string out;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        if (i > 0) out += '\n';
        append_text(out, passes[i]);
    }
    return out;
}

}  // namespace orvane
