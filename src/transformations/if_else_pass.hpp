// The if/else pass: chooses one of two pipelines by a condition on the
// analysis cache and runs it in its place.
//
// It is not one of the pass kinds: it has no conversion of its own to the
// pass union, and a pass node holds it as a value (a PassBox, which copies
// by cloning). The executor, the backward walk, the dependency check and
// the node texts call the operations below directly. The record behind them
// (requirements, condition, branches, name) comes with the if/else passes.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "transformations/analysis_records.hpp"
#include "transformations/pass_interfaces.hpp"

namespace orvane {

/// What one run of an if/else pass gives the executor.
struct IfElseRun {
    IR ir;            ///< the IR of the branch that ran (no input model)
    IfElseInfo info;  ///< which branch that was
};

class IfElsePass {
public:
    virtual ~IfElsePass() = default;

    [[nodiscard]] virtual std::unique_ptr<IfElsePass> clone() const = 0;
    /// Its pass name: the cache key of its IfElseInfo.
    [[nodiscard]] virtual std::string name() const = 0;
    /// Its requirements, read once when it was made.
    [[nodiscard]] virtual std::vector<std::string> requirements() const = 0;
    /// Decides the condition and runs the chosen branch, taking over the
    /// model; the branch copies `cache`. Or the error text.
    [[nodiscard]] virtual std::expected<IfElseRun, std::string> run(Model model, const AnalysisCache& cache,
                                                                    const PassList& top_level_passes) const = 0;
    /// Sends a solution back through the branch its IfElseInfo in `cache`
    /// names; `log` is the nested log of its entry.
    [[nodiscard]] virtual Solution backwards(Solution solution, std::span<const LogElement> log,
                                             const AnalysisCache& cache) const = 0;
    /// Appends its text form (the text of its pass node).
    virtual void append_text(std::string& out) const = 0;
    /// Appends its debug form.
    virtual void append_debug(std::string& out) const = 0;
    /// Calls `visit` for each foreign object it holds; none by default.
    virtual int visit_foreign(ForeignVisit visit, void* arg) const noexcept;

protected:
    IfElsePass() = default;
    IfElsePass(const IfElsePass&) = default;
    IfElsePass& operator=(const IfElsePass&) = default;
};

}  // namespace orvane
