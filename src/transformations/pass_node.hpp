// One entry of a pass list: exactly one pass of one kind, owned.
//
// Variants, in this order: Transformation, Analysis, IfElse, Pipeline,
// MetaAnalysis. Copying a node clones its pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "transformations/if_else_pass.hpp"
#include "transformations/pass_box.hpp"
#include "transformations/pass_interfaces.hpp"

namespace orvane {

class PassNode {
public:
    enum class Kind : std::uint8_t { Transformation, Analysis, IfElse, Pipeline, MetaAnalysis };
    using Variant = std::variant<PassBox<TransformationPass>, PassBox<AnalysisPass>, PassBox<IfElsePass>,
                                 PassBox<PipelinePass>, PassBox<MetaAnalysisPass>>;

    static PassNode transformation(std::unique_ptr<TransformationPass> pass);
    static PassNode analysis(std::unique_ptr<AnalysisPass> pass);
    static PassNode if_else(std::unique_ptr<IfElsePass> pass);
    static PassNode pipeline(std::unique_ptr<PipelinePass> pass);
    static PassNode meta_analysis(std::unique_ptr<MetaAnalysisPass> pass);

    [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(pass_.index()); }
    [[nodiscard]] const Variant& pass() const noexcept { return pass_; }

    /// The pass's name (an if/else pass's stored name).
    [[nodiscard]] std::string name() const;
    /// The pass's requirements (an if/else pass's stored list).
    [[nodiscard]] std::vector<std::string> requirements() const;
    /// Calls `visit` for each foreign object the pass holds.
    int visit_foreign(ForeignVisit visit, void* arg) const noexcept;

private:
    explicit PassNode(Variant pass) : pass_(std::move(pass)) {}
    Variant pass_;
};

/// The text form: "⚙️ name" (transformation), "🔎 name" (analysis),
/// "🧠 name\n  " (meta-analysis), "🛢️ name\n  " and the pipeline's passes
/// text with two spaces after every "\n" (pipeline), the if/else pass's own
/// text. O(text length).
void append_text(std::string& out, const PassNode& node);
/// The text of a pipeline: "🛢️ name\n  " and its passes text with two
/// spaces after every "\n". O(text length).
void append_pipeline_text(std::string& out, std::string_view name, std::string_view passes_text);
/// The debug form: the variant name and the pass's debug form in
/// parentheses ("Transformation(ChangeSensePass { sense: Max })").
void append_debug(std::string& out, const PassNode& node);
/// The text forms of the nodes joined by "\n" ("" for no nodes).
[[nodiscard]] std::string passes_text(const PassList& passes);

}  // namespace orvane
