// The pass kinds: what the framework may ask of a pass of each kind.
//
// The executor, the dependency check, the backward walk and the texts reach
// a pass only through these operations, so a new pass is one more
// implementation of one interface:
//
//   transformation pass  BinarySpinPass, ChangeSensePass, the adapter of Python transformation passes
//   analysis pass        MaxBiasAnalysis, the adapter of Python analysis passes
//   meta-analysis pass   the adapter of Python meta-analysis passes
//   pipeline             the adapter of Python Pipeline objects
//   if/else pass         not a kind of its own: a pass node holds it (if_else_pass.hpp)
//
// Every kind starts with the common operations of Pass, then clone, then its
// own. Passes are immutable values; a run's results live in its IR. Each
// operation runs on the caller's thread; those backed by Python take the
// interpreter lock themselves.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/model.hpp"
#include "core/solution/solution.hpp"
#include "transformations/analysis_cache.hpp"
#include "transformations/ir.hpp"
#include "transformations/pass_error.hpp"
#include "transformations/text_lines.hpp"
#include "transformations/transformation_outcome.hpp"

namespace orvane {

struct AnyPass;  // any_pass.hpp
class PassNode;  // pass_node.hpp
/// An ordered pass list (of a PassManager, of a pipeline).
using PassList = std::vector<PassNode>;

/// Visits one foreign object a pass holds (for the garbage collector of the
/// object's maker); a result other than 0 stops the visit and is returned.
using ForeignVisit = int (*)(void* object, void* arg);

/// The analysis value a run of an analysis or meta-analysis pass yields, if any.
using AnalysisResult = std::expected<std::optional<AnalysisValue>, TransformationPassError>;

/// The operations every pass kind offers first, in this order.
class Pass {
public:
    virtual ~Pass() = default;

    /// Appends the pass's debug form ("ChangeSensePass { sense: Min }").
    virtual void append_debug(std::string& out) const = 0;
    /// The pass union value that stands for this pass: a Python-backed pass
    /// gives its own object, a built-in one a copy of its settings.
    [[nodiscard]] virtual AnyPass to_any_pass() const = 0;
    /// The pass name: the cache key of its results and what others require.
    [[nodiscard]] virtual std::string name() const = 0;
    /// The names of passes that must have run before this one, in order.
    [[nodiscard]] virtual std::vector<std::string> requirements() const = 0;

    /// Calls `visit` for each foreign object the pass holds; none by default.
    virtual int visit_foreign(ForeignVisit visit, void* arg) const noexcept;

protected:
    Pass() = default;
    Pass(const Pass&) = default;
    Pass& operator=(const Pass&) = default;
};

/// Rewrites the working model and maps solutions of its output back.
class TransformationPass : public Pass {
public:
    /// An independent pass of the same kind.
    [[nodiscard]] virtual std::unique_ptr<TransformationPass> clone() const = 0;
    /// Names of passes whose results this pass makes stale (for the
    /// dependency check only; the cache is never purged).
    [[nodiscard]] virtual std::vector<std::string> invalidates() const = 0;
    /// Takes over the working model; the outcome's model becomes the next
    /// working model. The cache is read only.
    [[nodiscard]] virtual std::expected<TransformationOutcome, TransformationPassError> run(
        Model model, const AnalysisCache& cache) const = 0;
    /// Maps a solution of this pass's output model back to its input model.
    [[nodiscard]] virtual Solution backwards(Solution solution, const AnalysisCache& cache) const = 0;
    /// The pass error with this pass's name.
    [[nodiscard]] TransformationPassError error(std::string message) const { return {name(), std::move(message)}; }
};

/// Reads the working model and may yield an analysis value.
class AnalysisPass : public Pass {
public:
    [[nodiscard]] virtual std::unique_ptr<AnalysisPass> clone() const = 0;
    [[nodiscard]] virtual AnalysisResult run(const Model& model, const AnalysisCache& cache) const = 0;
    [[nodiscard]] TransformationPassError error(std::string message) const { return {name(), std::move(message)}; }
};

/// Reads the pass list of the running PassManager and may yield an analysis value.
class MetaAnalysisPass : public Pass {
public:
    [[nodiscard]] virtual std::unique_ptr<MetaAnalysisPass> clone() const = 0;
    /// `top_level_passes`: the list of the PassManager.run in progress, at any depth.
    [[nodiscard]] virtual AnalysisResult run(const PassList& top_level_passes, const AnalysisCache& cache) const = 0;
    [[nodiscard]] TransformationPassError error(std::string message) const { return {name(), std::move(message)}; }
};

/// A named pass list that runs as one pass.
class PipelinePass : public Pass {
public:
    [[nodiscard]] virtual std::unique_ptr<PipelinePass> clone() const = 0;
    /// Runs its passes through the executor on a copy of `cache`, taking
    /// over the model: an IR without input model, with that copy and the
    /// pipeline's own log; or the error text of the first failing pass.
    [[nodiscard]] virtual std::expected<IR, std::string> run(Model model, const AnalysisCache& cache,
                                                             const PassList& top_level_passes) const = 0;
    /// Maps a solution back through its passes; `log` is the nested log of
    /// the pipeline's entry, `cache` the final cache of the whole run.
    /// Refused when the stack has no room for the walk.
    [[nodiscard]] virtual std::expected<Solution, NestingTooDeep> backwards(Solution solution,
                                                                            std::span<const LogElement> log,
                                                                            const AnalysisCache& cache) const = 0;
    /// Removes all passes; what it requires and satisfies stays.
    virtual void clear() = 0;
    /// Appends a pass.
    virtual void add(PassNode node) = 0;
    /// The names it makes available to the passes after it.
    [[nodiscard]] virtual std::vector<std::string> satisfies() const = 0;
    /// The texts of its pass nodes, line by line (the passes text is their
    /// lines joined by "\n"), for a text nested `depth` levels deep.
    [[nodiscard]] virtual TextResult passes_lines(unsigned depth) const = 0;
    /// The number of its passes.
    [[nodiscard]] virtual std::size_t len() const = 0;
    /// Copies of its pass nodes, in order.
    [[nodiscard]] virtual PassList passes() const = 0;
    /// What tells this pipeline from every other: the pass itself, or the
    /// outside object a pass that reads one stands for.
    [[nodiscard]] virtual const void* identity() const noexcept { return this; }
    /// Its pass nodes as they are now, read in place and without running
    /// outside code; nullptr when it cannot show them so.
    [[nodiscard]] virtual const PassList* held_passes() const noexcept { return nullptr; }
};

}  // namespace orvane
