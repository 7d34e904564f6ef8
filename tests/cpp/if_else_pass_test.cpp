// The if/else pass record with native conditions: what Python cannot reach
// (native conditions, their debug form) and the default-name counter.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing.hpp"
#include "transformations/any_pass.hpp"
#include "transformations/change_sense_pass.hpp"
#include "transformations/if_else_pass.hpp"
#include "transformations/pipeline.hpp"

using namespace orvane;

namespace {

using Names = std::vector<std::string>;

// The native condition behind each pass built here. It asks only whether the cache holds something
// under "x" and ignores what that is, so an entry whose own flag is false still selects the then
// branch.
bool has_x(const AnalysisCache& cache) { return cache.find("x") != nullptr; }

/// A pipeline record whose only pass is an if/else pass requiring `needs`
/// (so the pipeline requires them too), or an empty one.
PassBox<PipelinePass> branch(std::string name, Names needs = {}) {
    PassList passes;
    // Empty `needs` leaves the pipeline without passes, so it requires nothing. Otherwise the
    // inner if/else pass gets two empty branches, and the pipeline's requirements come from
    // `needs` alone.
    if (!needs.empty())
        passes.push_back(PassNode::if_else(std::make_unique<IfElsePass>(
            std::move(needs), IfElseCondition{IfElseCondition::RsCallback{has_x}},
            PassBox<PipelinePass>(std::make_unique<Pipeline>(PassList{}, "e1")),
            PassBox<PipelinePass>(std::make_unique<Pipeline>(PassList{}, "e2")), "inner")));
    return PassBox<PipelinePass>(std::make_unique<Pipeline>(std::move(passes), std::move(name)));
}

// The branches are named "t" and "o", which the debug text below spells out. A `name` of
// std::nullopt makes the pass take its default name.
IfElsePass make(Names needs, std::optional<std::string> name, Names then_needs = {}, Names otherwise_needs = {}) {
    return IfElsePass(std::move(needs), IfElseCondition{IfElseCondition::RsCallback{has_x}},
                      branch("t", std::move(then_needs)), branch("o", std::move(otherwise_needs)), std::move(name));
}

// The prefix "if-else-" is 8 characters long, so "if-else-12" leaves "12" and gives 12. The prefix
// must be checked first, or the cut could land inside another name.
std::uint64_t number_of(const IfElsePass& pass) {
    const std::string name = pass.name();
    REQUIRE(name.starts_with("if-else-"));
    return std::stoull(name.substr(8));
}

}  // namespace

TEST_CASE("if/else requirements: the given ones, then's, then otherwise's, duplicates kept") {
    // "a" is asked for by both branches and stays in twice.
    CHECK_EQ(make({"x"}, "ie", {"a"}, {"a", "b"}).requirements(), Names{"x", "a", "a", "b"});
    CHECK_EQ(make({}, "ie").requirements(), Names{});
}

TEST_CASE("if/else default names: only unnamed passes take a number; copies take none") {
    const IfElsePass first = make({}, std::nullopt);
    const IfElsePass named = make({}, "n");
    // The named pass and this copy are made between `first` and `second`. Had either taken a
    // number, the two default names would differ by more than 1.
    const IfElsePass copy = first;  // NOLINT(performance-unnecessary-copy-initialization)
    const IfElsePass second = make({}, std::nullopt);
    CHECK_EQ(named.name(), "n");
    CHECK_EQ(copy.name(), first.name());
    CHECK_EQ(number_of(second), number_of(first) + 1);
    CHECK_EQ(std::get<any_pass::IfElse>(first.to_any_pass().value).pass.name(), first.name());
}

TEST_CASE("if/else with a native condition: runs, records and walks back through the chosen branch") {
    PassList then;
    // Only this branch changes the sense. Starting from Max, a result of Min shows that it ran,
    // and Max that the empty otherwise branch did.
    then.push_back(PassNode::transformation(std::make_unique<ChangeSensePass>(Sense::Min)));
    const IfElsePass pass(Names{}, IfElseCondition{IfElseCondition::RsCallback{has_x}},
                          PassBox<PipelinePass>(std::make_unique<Pipeline>(std::move(then), "t")),
                          branch("o"), "ie");
    AnalysisCache with_x;
    with_x.insert("x", IfElseInfo{false});
    const auto taken = pass.run(Model::create("m", Sense::Max), with_x, {});
    REQUIRE(taken);
    CHECK(taken->info.fulfilled_condition);
    CHECK_EQ(taken->ir.model.sense, Sense::Min);
    const auto skipped = pass.run(Model::create("m", Sense::Max), AnalysisCache{}, {});
    REQUIRE(skipped);
    CHECK_FALSE(skipped->info.fulfilled_condition);
    CHECK_EQ(skipped->ir.model.sense, Sense::Max);

    std::string debug;
    pass.append_debug(debug);
    // The address of the condition's function can differ from run to run, so the text is compared
    // only up to "0x" and again from the parenthesis after the address.
    CHECK(debug.starts_with("IfElsePass { requires: [], condition: RsCallback(0x"));
    CHECK(debug.ends_with("), then: Pipeline { passes: [Transformation(ChangeSensePass { sense: Min })], "
                          "required: {}, satisfied: {\"change-sense\"}, name: \"t\" }, otherwise: Pipeline { "
                          "passes: [], required: {}, satisfied: {}, name: \"o\" }, name: \"ie\" }"));
}
