// The Pipeline record: what Python cannot see of it (its debug form, its
// lack of a union value), the bookkeeping's all-or-nothing reading, and the
// cycle check over pipelines that stand for one shared record.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing.hpp"
#include "transformations/any_pass.hpp"
#include "transformations/change_sense_pass.hpp"
#include "transformations/pipeline.hpp"
#include "transformations/pipeline_cycle.hpp"

using namespace orvane;

namespace {

using Names = std::vector<std::string>;

/// An analysis pass whose name can be made unreadable (a fatal error).
class Named final : public AnalysisPass {
public:
    // `name_fails` is watched, not copied: name() reads the flag at each call, so a test can turn
    // the failure on after the pass is built. The flag must outlive the pass and its clones.
    Named(std::string name, Names needs, const bool* name_fails = nullptr)
        : name_(std::move(name)), needs_(std::move(needs)), name_fails_(name_fails) {}

    void append_debug(std::string& out) const override { out += "Named"; }
    AnyPass to_any_pass() const override { return AnyPass{any_pass::MaxBias{}}; }
    std::string name() const override {
        if (name_fails_ != nullptr && *name_fails_) panic("no name");
        return name_;
    }
    Names requirements() const override { return needs_; }
    std::unique_ptr<AnalysisPass> clone() const override { return std::make_unique<Named>(*this); }
    AnalysisResult run(const Model&, const AnalysisCache&) const override { return std::nullopt; }

private:
    std::string name_;
    Names needs_;
    const bool* name_fails_;
};

PassNode named(std::string name, Names needs = {}, const bool* name_fails = nullptr) {
    return PassNode::analysis(std::make_unique<Named>(std::move(name), std::move(needs), name_fails));
}

/// A pipeline pass that stands for one shared record, as a pass of the
/// binding layer stands for its object: every copy is the same pipeline.
class Shared final : public PipelinePass {
public:
    explicit Shared(std::shared_ptr<Pipeline> record) : record_(std::move(record)) {}

    void append_debug(std::string& out) const override { record_->append_debug(out); }
    AnyPass to_any_pass() const override { return record_->to_any_pass(); }
    std::string name() const override { return record_->name(); }
    Names requirements() const override { return record_->requirements(); }
    // Copying this object copies only the shared_ptr, so the clone forwards to the same record,
    // and a pass added through one is seen through the other. That is what lets a test below build
    // a pipeline that holds itself.
    std::unique_ptr<PipelinePass> clone() const override { return std::make_unique<Shared>(*this); }
    std::expected<IR, std::string> run(Model model, const AnalysisCache& cache,
                                       const PassList& top_level) const override {
        return record_->run(std::move(model), cache, top_level);
    }
    std::expected<Solution, NestingTooDeep> backwards(Solution solution, std::span<const LogElement> log,
                                                      const AnalysisCache& cache) const override {
        return record_->backwards(std::move(solution), log, cache);
    }
    void clear() override { record_->clear(); }
    void add(PassNode node) override { record_->add(std::move(node)); }
    Names satisfies() const override { return record_->satisfies(); }
    TextResult passes_lines(unsigned depth) const override { return record_->passes_lines(depth); }
    std::size_t len() const override { return record_->len(); }
    PassList passes() const override { return record_->passes(); }
    // The address of the record, not of this wrapper: wrappers made by separate shared() calls
    // give the same pointer, and it equals the `target.get()` the tests look for.
    const void* identity() const noexcept override { return record_.get(); }
    // The record's own list rather than a copy, so passes added after this node was made are seen
    // too. The pointer holds only as long as the record does.
    const PassList* held_passes() const noexcept override { return &record_->nodes(); }

private:
    std::shared_ptr<Pipeline> record_;
};

PassNode shared(const std::shared_ptr<Pipeline>& record) {
    return PassNode::pipeline(std::make_unique<Shared>(record));
}

// Unlike shared(), the node owns this pipeline alone, so its address matches no record a test
// holds.
PassNode plain(PassList passes, std::string name) {
    return PassNode::pipeline(std::make_unique<Pipeline>(std::move(passes), std::move(name)));
}

// Each side is wrapped in a pipeline of one pass, since a branch has to be a PipelinePass. A
// `shared(target)` given here thus sits one level deeper, below "branch". The condition is true on
// every call, but holds_pipeline has to search both sides.
PassNode if_else(PassNode then, PassNode otherwise) {
    const auto branch = [](PassNode node) {
        PassList passes;
        passes.push_back(std::move(node));
        return PassBox<PipelinePass>(std::make_unique<Pipeline>(std::move(passes), "branch"));
    };
    return PassNode::if_else(std::make_unique<IfElsePass>(
        Names{}, IfElseCondition{IfElseCondition::RsCallback{[](const AnalysisCache&) { return true; }}},
        branch(std::move(then)), branch(std::move(otherwise)), "choice"));
}

}  // namespace

TEST_CASE("pipeline cycle check finds the pipeline at any depth") {
    // The body runs from the top for each SUBCASE, so both records are new each time and what one
    // subcase adds to `other` does not reach the next.
    const auto target = std::make_shared<Pipeline>(PassList{}, "p");
    const auto other = std::make_shared<Pipeline>(PassList{}, "q");
    other->add(named("a"));
    const auto list = [](PassNode a, PassNode b) {
        PassList passes;
        passes.push_back(std::move(a));
        passes.push_back(std::move(b));
        return passes;
    };

    SUBCASE("itself, in a record, in either branch, in another shared pipeline") {
        const PassNode holders[] = {
            shared(target),
            plain(list(named("x"), shared(target)), "outer"),
            if_else(named("x"), shared(target)),
            if_else(plain(list(shared(target), named("y")), "inner"), named("x")),
        };
        for (const PassNode& node : holders) CHECK(holds_pipeline(node, target.get()));
        // Only now does `other` hold the target, so the next check has to go from a wrapper into
        // its record's list and through a second wrapper.
        other->add(shared(target));
        CHECK(holds_pipeline(shared(other), target.get()));
    }
    SUBCASE("nodes that do not hold it") {
        const PassNode strangers[] = {named("x"), shared(other), plain(list(named("x"), shared(other)), "outer"),
                                      if_else(shared(other), named("y"))};
        for (const PassNode& node : strangers) CHECK_FALSE(holds_pipeline(node, target.get()));
    }
    SUBCASE("a pipeline reached twice is entered once, and a cycle elsewhere ends") {
        // After this, the list of `other` leads back to `other`. A search that did not remember
        // what it had entered would go round for ever, as the target it could stop at is not
        // there.
        other->add(shared(other));
        CHECK_FALSE(holds_pipeline(plain(list(shared(other), shared(other)), "outer"), target.get()));
        other->clear();  // the record holds itself: let go of it
    }
    SUBCASE("the refusal names the pipeline") {
        const auto refused = check_pipeline_addition(if_else(named("x"), shared(target)), target.get(), "p");
        REQUIRE_FALSE(refused.has_value());
        CHECK_EQ(refused.error().kind, TransformErrc::pipeline_contains_itself);
        CHECK_EQ(refused.error().text, "pipeline 'p' cannot contain itself");
        CHECK(check_pipeline_addition(shared(other), target.get(), "p").has_value());
    }
}

TEST_CASE("pipeline debug form and union value") {
    PassList passes;
    passes.push_back(PassNode::transformation(std::make_unique<ChangeSensePass>(Sense::Min)));
    // No pass before "b" satisfies "a", so "a" is left in the required set.
    passes.push_back(named("b", {"a"}));
    const Pipeline pipeline(std::move(passes), "p\"q");
    std::string text;
    pipeline.append_debug(text);
    // The test fixes no order for the satisfied names: satisfies() tells which comes first, and
    // the debug form must list them in that same order.
    CHECK_EQ(text,
             "Pipeline { passes: [Transformation(ChangeSensePass { sense: Min }), Analysis(Named)], "
             "required: {\"a\"}, satisfied: {" +
                 std::string(pipeline.satisfies()[0] == "b" ? "\"b\", \"change-sense\"" : "\"change-sense\", \"b\"") +
                 "}, name: \"p\\\"q\" }");
    CHECK_PANICS(static_cast<void>(pipeline.to_any_pass()));
}

TEST_CASE("pipeline add reads every name before it changes anything") {
    bool fails = false;
    PassList passes;
    passes.push_back(named("a"));
    Pipeline pipeline(std::move(passes), "p");
    fails = true;
    // The failure comes from name(), while "x" and "y" can be read without trouble. Had add()
    // stored the needs first, requirements() would not be empty after the panic.
    CHECK_PANICS(pipeline.add(named("b", {"x", "y"}, &fails)));
    CHECK_EQ(pipeline.len(), 1u);
    CHECK(pipeline.requirements().empty());
    CHECK_EQ(pipeline.satisfies(), Names{"a"});

    // A failed construction takes no number from the counter.
    const std::string before = Pipeline({}, std::nullopt).name();
    PassList failing;
    failing.push_back(named("c", {}, &fails));
    CHECK_PANICS(Pipeline(std::move(failing), std::nullopt));
    const std::string after = Pipeline({}, std::nullopt).name();
    // The number of an unnamed pipeline starts at the tenth character of its name. With 4 before,
    // the name after must hold 5; a 6 would mean the failed construction used one up. This holds
    // only while nothing else draws a number in between.
    CHECK_EQ(std::stoull(after.substr(9)), std::stoull(before.substr(9)) + 1);
}

TEST_CASE("pipeline copies are deep and take no number") {
    PassList passes;
    passes.push_back(named("a", {"z"}));
    const Pipeline original(std::move(passes), std::nullopt);
    Pipeline copy = original;
    copy.add(named("b"));
    CHECK_EQ(original.len(), 1u);
    CHECK_EQ(copy.len(), 2u);
    // The original was built without a name, so its name came from the counter; a copy that drew a
    // number of its own would differ here.
    CHECK_EQ(copy.name(), original.name());
    CHECK_EQ(copy.requirements(), Names{"z"});
}
