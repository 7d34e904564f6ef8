// Pipeline: a named pass list that runs as one pass.
//
// While it is built it keeps two name sets, so that it can answer as one
// pass what it needs from the passes before it (`requires`: a requirement
// that no earlier pass of the pipeline had made available when its pass was
// entered; never loses a name) and what it makes available to the passes
// after it (`satisfies`: pass names and nested pipelines' names, less what
// transformation passes invalidate). `requires` lists names in the order
// they were first required; `satisfies` is unordered.
//
// Every construction takes a number from a process-wide counter (after the
// bookkeeping of its passes); a pipeline without a name is named
// "pipeline-" + that number. Copies take none.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/util/text_hash.hpp"
#include "transformations/pass_node.hpp"

namespace orvane {

class Pipeline final : public PipelinePass {
public:
    /// Takes over `passes` and runs the bookkeeping for each in order, then
    /// takes a counter value. The passes' names and lists are read once each.
    Pipeline(PassList passes, std::optional<std::string> name);
    /// A deep copy: every pass node cloned; takes no counter value.
    Pipeline(const Pipeline&) = default;
    Pipeline(Pipeline&&) = default;
    Pipeline& operator=(const Pipeline&) = delete;
    Pipeline& operator=(Pipeline&&) = delete;
    ~Pipeline() override = default;

    /// 'Pipeline { passes: [...], required: [...], satisfied: {...}, name: "..." }'.
    void append_debug(std::string& out) const override;
    /// A pipeline record reaches Python only through its Pipeline object,
    /// whose adapter converts itself: a record has no union value (fatal).
    [[nodiscard]] AnyPass to_any_pass() const override;
    [[nodiscard]] std::string name() const override { return name_; }
    /// `required`, in the order the names were first required.
    [[nodiscard]] std::vector<std::string> requirements() const override { return required_order_; }
    [[nodiscard]] std::unique_ptr<PipelinePass> clone() const override;
    /// The executor over the passes on a copy of `cache`.
    [[nodiscard]] std::expected<IR, std::string> run(Model model, const AnalysisCache& cache,
                                                     const PassList& top_level_passes) const override;
    /// The backward walk over the passes against `log`.
    [[nodiscard]] std::expected<Solution, NestingTooDeep> backwards(Solution solution,
                                                                    std::span<const LogElement> log,
                                                                    const AnalysisCache& cache) const override;
    /// Drops the passes; both name sets stay.
    void clear() override { passes_.clear(); }
    /// The bookkeeping for `node` (its names read first, so a fatal error
    /// there changes nothing), then appends it.
    void add(PassNode node) override;
    [[nodiscard]] std::vector<std::string> satisfies() const override;
    [[nodiscard]] TextResult passes_lines(unsigned depth) const override {
        return pass_list_lines(passes_, depth);
    }
    [[nodiscard]] std::size_t len() const override { return passes_.size(); }
    [[nodiscard]] PassList passes() const override { return passes_; }
    int visit_foreign(ForeignVisit visit, void* arg) const noexcept override;

    [[nodiscard]] const PassList* held_passes() const noexcept override { return &passes_; }

    /// The pass nodes themselves, read only.
    [[nodiscard]] const PassList& nodes() const noexcept { return passes_; }

private:
    /// The name bookkeeping for one node; a fatal error while reading its
    /// names changes nothing.
    void book(const PassNode& node);

    PassList passes_;
    std::vector<std::string> required_order_;
    std::unordered_set<std::string, TextHash, std::equal_to<>> required_;
    std::unordered_set<std::string, TextHash, std::equal_to<>> satisfied_;
    std::string name_;
};

}  // namespace orvane
