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

/// Appends the lines of the node's text, nested `depth` levels deep:
/// "⚙️ name" (transformation), "🔎 name" (analysis), "🧠 name" and "  "
/// (meta-analysis), "🛢️ name" and the pipeline's passes text with two
/// spaces before every line (pipeline), the if/else pass's tree text.
/// O(length of the text).
[[nodiscard]] std::expected<void, NestingTooDeep> append_lines(TextLines& out, const PassNode& node, unsigned depth);
/// The lines of the text of a list nested `depth` levels deep: the texts of
/// its nodes in order (one empty line for no nodes). Refused past
/// kMaxTextNesting levels or when the stack has no room for another.
[[nodiscard]] TextResult pass_list_lines(const PassList& passes, unsigned depth);
/// The passes text of a list: the texts of its nodes joined by "\n" (""
/// for no nodes).
[[nodiscard]] std::expected<std::string, NestingTooDeep> passes_text(const PassList& passes);
/// The text of a pipeline of that name and those passes: "🛢️ name\n  " and
/// its passes text with two spaces after every "\n".
[[nodiscard]] std::expected<std::string, NestingTooDeep> pipeline_text(std::string_view name,
                                                                       const PassList& passes);
/// The debug form: the variant name and the pass's debug form in
/// parentheses ("Transformation(ChangeSensePass { sense: Max })").
void append_debug(std::string& out, const PassNode& node);

}  // namespace orvane
