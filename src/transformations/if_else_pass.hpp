// The if/else pass: chooses one of two pipelines by a condition on the
// analysis cache and runs it in its place.
//
// It is not one of the pass kinds behind an interface: a pass node holds it
// as a value (a PassBox, which copies by cloning), and the executor, the
// backward walk, the dependency check and the node texts call the
// operations below directly. It is immutable once made.
//
// The condition is a native function (`RsCallback`) or a callable made by a
// layer above (`PyCallback`: the object, held as a foreign value, and the
// function that asks it). Unnamed passes are named "if-else-" + a number
// from a process-wide counter of their own, which only they move.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "transformations/analysis_records.hpp"
#include "transformations/foreign_value.hpp"
#include "transformations/pass_box.hpp"
#include "transformations/pass_interfaces.hpp"

namespace orvane {

/// What one run of an if/else pass gives the executor.
struct IfElseRun {
    IR ir;            ///< the IR of the branch that ran (no input model)
    IfElseInfo info;  ///< which branch that was
};

/// Decides the branch of an if/else pass.
struct IfElseCondition {
    /// A native function over the cache.
    struct RsCallback {
        bool (*decide)(const AnalysisCache& cache);
    };
    /// A callable of the layer above. `decide` calls `callable` with a copy
    /// of the cache: its answer, or the text "{type}: {message}" of why it
    /// gave none.
    struct PyCallback {
        ForeignValue callable;
        std::expected<bool, std::string> (*decide)(void* callable, const AnalysisCache& cache);
    };

    std::variant<RsCallback, PyCallback> value;

    /// The condition's answer on `cache`, or the text of why there is none.
    [[nodiscard]] std::expected<bool, std::string> decide(const AnalysisCache& cache) const;
    /// "RsCallback(0x...)" with the function's address, or
    /// "PyCallback(Py(0x...))" with the object's.
    void append_debug(std::string& out) const;
};

class IfElsePass final {
public:
    /// `required` followed by the requirements of `then`, then of
    /// `otherwise` (read now, duplicates kept); the given name or
    /// "if-else-" + the next counter value, taken after every read, so a
    /// fatal error while reading moves no counter.
    IfElsePass(std::vector<std::string> required, IfElseCondition condition, PassBox<PipelinePass> then,
               PassBox<PipelinePass> otherwise, std::optional<std::string> name);
    /// Shares the condition's callable and clones both branches (a branch of
    /// the layer above shares its object); takes no counter value.
    IfElsePass(const IfElsePass&) = default;
    IfElsePass(IfElsePass&&) noexcept = default;
    IfElsePass& operator=(const IfElsePass&) = delete;
    IfElsePass& operator=(IfElsePass&&) = delete;
    ~IfElsePass() = default;

    [[nodiscard]] std::unique_ptr<IfElsePass> clone() const { return std::make_unique<IfElsePass>(*this); }
    /// A copy of the pass as the union variant IfElse.
    [[nodiscard]] AnyPass to_any_pass() const;
    /// Its pass name: the cache key of its IfElseInfo.
    [[nodiscard]] std::string name() const { return name_; }
    /// Its requirements, read once when it was made.
    [[nodiscard]] std::vector<std::string> requirements() const { return requires_; }
    [[nodiscard]] const PipelinePass& then_branch() const noexcept { return *then_; }
    [[nodiscard]] const PipelinePass& otherwise_branch() const noexcept { return *otherwise_; }

    /// Decides the condition on `cache` and runs the chosen branch, taking
    /// over the model (the branch copies `cache`): the branch's IR and the
    /// choice. Fails with "Compilation Error: " + the condition's failure
    /// text or the branch's error text, cut as nested error texts are
    /// (core/util/bounded_text.hpp). Costs are the condition's and the branch's.
    [[nodiscard]] std::expected<IfElseRun, std::string> run(Model model, const AnalysisCache& cache,
                                                            const PassList& top_level_passes) const;
    /// Sends a solution back through the branch that the IfElseInfo under
    /// its name in `cache` names; `log` is the nested log of its entry.
    /// Without such a record the solution comes back unchanged.
    [[nodiscard]] std::expected<Solution, NestingTooDeep> backwards(Solution solution,
                                                                    std::span<const LogElement> log,
                                                                    const AnalysisCache& cache) const;
    /// Appends the lines of its tree text (the text of its pass node),
    /// nested `depth` levels deep: "❔ name (empty)" when both branches are
    /// empty, else the header line, the line naming both branches and one
    /// row per line of the longer branch text, the `then` column filled to
    /// the widest of its lines (text_lines.hpp says how they count) and the
    /// names to terminal display width. O(length of the branch texts).
    [[nodiscard]] std::expected<void, NestingTooDeep> append_lines(TextLines& out, unsigned depth) const;
    /// 'IfElsePass { requires: [...], condition: ..., then: ..., otherwise: ..., name: "..." }'.
    void append_debug(std::string& out) const;
    /// Calls `visit` for the condition's callable and each foreign object the branches hold.
    int visit_foreign(ForeignVisit visit, void* arg) const noexcept;

private:
    const PipelinePass& branch(bool fulfilled) const noexcept { return fulfilled ? *then_ : *otherwise_; }

    std::vector<std::string> requires_;
    IfElseCondition condition_;
    PassBox<PipelinePass> then_;
    PassBox<PipelinePass> otherwise_;
    std::string name_;
};

}  // namespace orvane
