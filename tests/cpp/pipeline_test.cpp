// The Pipeline record: what Python cannot see of it (its debug form, its
// lack of a union value) and the bookkeeping's all-or-nothing reading.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing.hpp"
#include "transformations/any_pass.hpp"
#include "transformations/change_sense_pass.hpp"
#include "transformations/pipeline.hpp"

using namespace orvane;

namespace {

using Names = std::vector<std::string>;

/// An analysis pass whose name can be made unreadable (a fatal error).
class Named final : public AnalysisPass {
public:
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

}  // namespace

TEST_CASE("pipeline debug form and union value") {
    PassList passes;
    passes.push_back(PassNode::transformation(std::make_unique<ChangeSensePass>(Sense::Min)));
    passes.push_back(named("b", {"a"}));
    const Pipeline pipeline(std::move(passes), "p\"q");
    std::string text;
    pipeline.append_debug(text);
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
    CHECK_EQ(copy.name(), original.name());
    CHECK_EQ(copy.requirements(), Names{"z"});
}
