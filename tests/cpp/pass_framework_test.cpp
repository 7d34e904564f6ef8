// The pass framework with test-only passes: the executor, the backward walk,
// the dependency check, node texts and the PassManager's lock handling.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing.hpp"
#include "core/model/model.hpp"
#include "transformations/any_pass.hpp"
#include "transformations/change_sense_pass.hpp"
#include "transformations/dependencies.hpp"
#include "transformations/execution.hpp"
#include "transformations/max_bias_analysis.hpp"
#include "transformations/pass_manager.hpp"

using namespace orvane;

namespace {

using Names = std::vector<std::string>;
/// What the test passes did, in order.
using Trace = std::vector<std::string>;

// Because it never returns, the to_any_pass overrides below can call it without a return statement
// of their own.
[[noreturn]] AnyPass no_union() { panic("the test passes have no union value"); }

// A transformation whose behaviour is passed in as a function, so each test can choose the
// returned model, value, action or failure. Requirements and invalidations are plain data for the
// dependency check.
class TestTransformation final : public TransformationPass {
public:
    using Run = std::function<std::expected<TransformationOutcome, TransformationPassError>(Model)>;

    // The trace is borrowed and may be null for no recording. It has to outlive the pass and its
    // clones.
    TestTransformation(std::string name, Run run, Trace* trace = nullptr, Names needs = {}, Names invalidates = {})
        : name_(std::move(name)), run_(std::move(run)), trace_(trace), needs_(std::move(needs)),
          invalidates_(std::move(invalidates)) {}

    void append_debug(std::string& out) const override { out += "TestTransformation"; }
    AnyPass to_any_pass() const override { no_union(); }
    std::string name() const override { return name_; }
    Names requirements() const override { return needs_; }
    // The clone shares the trace pointer. Pass lists clone their passes when copied, so a copied
    // pass still reports to the trace the test looks at.
    std::unique_ptr<TransformationPass> clone() const override { return std::make_unique<TestTransformation>(*this); }
    Names invalidates() const override { return invalidates_; }
    std::expected<TransformationOutcome, TransformationPassError> run(Model model,
                                                                      const AnalysisCache&) const override {
        // Recorded before the call, so a run that fails or panics still leaves its mark.
        if (trace_ != nullptr) trace_->push_back("run " + name_);
        return run_(std::move(model));
    }
    // The solution goes back unchanged; the trace entry alone shows that the walk called this pass
    // and in which order.
    Solution backwards(Solution solution, const AnalysisCache&) const override {
        if (trace_ != nullptr) trace_->push_back("back " + name_);
        return solution;
    }

private:
    std::string name_;
    Run run_;
    // Not owned; null means that nothing is recorded.
    Trace* trace_;
    Names needs_;
    Names invalidates_;
};

// An analysis that ignores model and cache and answers with whatever its function returns, which
// can be a value, no value or an error.
class TestAnalysis final : public AnalysisPass {
public:
    TestAnalysis(std::string name, std::function<AnalysisResult()> result, Names needs = {},
                 Trace* trace = nullptr)
        : name_(std::move(name)), result_(std::move(result)), needs_(std::move(needs)), trace_(trace) {}

    void append_debug(std::string& out) const override { out += "TestAnalysis"; }
    AnyPass to_any_pass() const override { no_union(); }
    std::string name() const override { return name_; }
    Names requirements() const override { return needs_; }
    std::unique_ptr<AnalysisPass> clone() const override { return std::make_unique<TestAnalysis>(*this); }
    AnalysisResult run(const Model&, const AnalysisCache&) const override {
        if (trace_ != nullptr) trace_->push_back("run " + name_);
        return result_();
    }

private:
    std::string name_;
    // Called anew on each run, so one pass object can be run repeatedly.
    std::function<AnalysisResult()> result_;
    Names needs_;
    Trace* trace_;
};

/// Yields the number of passes in the top-level list, or fails.
class TestMeta final : public MetaAnalysisPass {
public:
    TestMeta(std::string name, bool fails) : name_(std::move(name)), fails_(fails) {}

    void append_debug(std::string& out) const override { out += "TestMeta"; }
    AnyPass to_any_pass() const override { no_union(); }
    std::string name() const override { return name_; }
    Names requirements() const override { return {}; }
    std::unique_ptr<MetaAnalysisPass> clone() const override { return std::make_unique<TestMeta>(*this); }
    AnalysisResult run(const PassList& top_level, const AnalysisCache&) const override {
        if (fails_) return std::unexpected(error("bad"));
        // The tags peel off one layer each: the first builds the success value of the result, the
        // second the filled optional inside it, and the third selects MaxBias in the variant. The
        // count is stored as a double because that is what bias_under reads back.
        return AnalysisResult(std::in_place, std::in_place, std::in_place_type<MaxBias>,
                              static_cast<double>(top_level.size()));
    }

private:
    std::string name_;
    bool fails_;
};

// A pipeline that hands its work to the real executor and the real backward walk, so nested lists
// run through the code under test and not through a copy of its logic.
class TestPipeline final : public PipelinePass {
public:
    TestPipeline(std::string name, PassList passes, Names satisfies = {}, Names needs = {})
        : name_(std::move(name)), passes_(std::move(passes)), satisfies_(std::move(satisfies)),
          needs_(std::move(needs)) {}

    void append_debug(std::string& out) const override { out += "TestPipeline"; }
    AnyPass to_any_pass() const override { no_union(); }
    std::string name() const override { return name_; }
    Names requirements() const override { return needs_; }
    std::unique_ptr<PipelinePass> clone() const override { return std::make_unique<TestPipeline>(*this); }
    std::expected<IR, std::string> run(Model model, const AnalysisCache& cache,
                                       const PassList& top_level) const override {
        // The pipeline's own passes are executed, but top_level is handed on as received. Passing
        // passes_ twice would make a nested meta-analysis see the inner list.
        return execute_passes(passes_, std::move(model), cache, top_level);
    }
    std::expected<Solution, NestingTooDeep> backwards(Solution solution, std::span<const LogElement> log,
                                                      const AnalysisCache& cache) const override {
        // The log given here has to be the one nested in this pipeline's entry, since the walk
        // pairs passes and entries by position.
        return backwards_walk(passes_, std::move(solution), log, cache);
    }
    void clear() override { passes_.clear(); }
    void add(PassNode node) override { passes_.push_back(std::move(node)); }
    Names satisfies() const override { return satisfies_; }
    TextResult passes_lines(unsigned depth) const override { return pass_list_lines(passes_, depth); }
    std::size_t len() const override { return passes_.size(); }
    // Returns a copy, and copying a list clones its passes, so changes to the result do not reach
    // the pipeline.
    PassList passes() const override { return passes_; }

private:
    std::string name_;
    PassList passes_;
    Names satisfies_;
    Names needs_;
};

// Named functions, because the debug text of a condition contains the function's address and the
// test must be able to work out the same address.
bool always(const AnalysisCache&) { return true; }
bool never(const AnalysisCache&) { return false; }

// ---- making nodes ----

TestTransformation::Run answers(ActionType action, std::optional<AnalysisValue> value = std::nullopt) {
    // Captures by value, since the returned function is called long after answers has ended. The
    // model comes back as it was given; only the action and the optional value vary.
    return [=](Model m) -> std::expected<TransformationOutcome, TransformationPassError> {
        return TransformationOutcome{std::move(m), value, action};
    };
}

PassNode transformation(std::string name, TestTransformation::Run run, Trace* trace = nullptr, Names needs = {},
                        Names invalidates = {}) {
    return PassNode::transformation(std::make_unique<TestTransformation>(
        std::move(name), std::move(run), trace, std::move(needs), std::move(invalidates)));
}

PassNode failing_transformation(std::string name, std::string message) {
    // The name is needed twice, for the pass and for the error. It is copied and not moved,
    // because the order in which the two arguments are evaluated is not fixed.
    return transformation(name, [=](Model) -> std::expected<TransformationOutcome, TransformationPassError> {
        return std::unexpected(TransformationPassError{name, message});
    });
}

// An empty value means that the analysis ran and found nothing, which is not a failure;
// failing_analysis makes those.
PassNode analysis(std::string name, std::optional<AnalysisValue> value, Names needs = {}, Trace* trace = nullptr) {
    return PassNode::analysis(std::make_unique<TestAnalysis>(
        name, [value] { return AnalysisResult(value); }, std::move(needs), trace));
}

PassNode failing_analysis(std::string name, std::string message) {
    return PassNode::analysis(std::make_unique<TestAnalysis>(name, [=] {
        return AnalysisResult(std::unexpected(TransformationPassError{name, message}));
    }));
}

PassNode pipeline(std::string name, PassList passes, Names satisfies = {}, Names needs = {}) {
    return PassNode::pipeline(
        std::make_unique<TestPipeline>(std::move(name), std::move(passes), std::move(satisfies), std::move(needs)));
}

IfElseCondition::RsCallback native_condition(bool condition) { return {condition ? always : never}; }

// Both branches are wrapped in pipelines named then and otherwise. These names appear neither in
// the log nor in the cache; results show the name given here. Leaving out the last argument makes
// an empty else branch.
PassNode if_else(std::string name, bool condition, PassList then, PassList otherwise = {}) {
    return PassNode::if_else(std::make_unique<IfElsePass>(
        Names{}, IfElseCondition{native_condition(condition)},
        PassBox<PipelinePass>(std::make_unique<TestPipeline>("then", std::move(then))),
        PassBox<PipelinePass>(std::make_unique<TestPipeline>("otherwise", std::move(otherwise))), std::move(name)));
}

// Takes the nodes by value and moves them into the list in argument order. A braced initializer
// would have to copy them, and copying a node clones its pass.
template <class... Nodes>
PassList list(Nodes... nodes) {
    PassList l;
    (l.push_back(std::move(nodes)), ...);
    return l;
}

Model small_model() { return Model::create("m", Sense::Max); }

/// "0x" and the function's address in lowercase hexadecimal.
std::string address_of(bool (*f)(const AnalysisCache&)) {
    char digits[32];
    // The j modifier expects uintmax_t, hence the cast; a plain pointer conversion would print in
    // a form that depends on the platform. The 32 characters suffice, as a 64-bit address has at
    // most 16 hex digits.
    const int n = std::snprintf(digits, sizeof digits, "%jx", static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(f)));
    return "0x" + std::string(digits, static_cast<std::size_t>(n));
}

// The list is passed both as the passes to execute and as the top-level list that meta-analyses
// look at. Each run starts with an empty cache and a fresh model with sense Max.
std::expected<IR, std::string> run(const PassList& passes) {
    return execute_passes(passes, small_model(), AnalysisCache{}, passes);
}

// The keys are kept in the order of the cache's entries, so comparisons with this result test the
// position as well as the presence of a key.
Names keys_of(const AnalysisCache& cache) {
    Names keys;
    for (const auto& [key, value] : cache.entries()) keys.push_back(key);
    return keys;
}

// Lists one level of the log; nested logs have to be compared separately.
std::vector<std::pair<std::string, ActionType>> entries_of(const std::vector<LogElement>& log) {
    std::vector<std::pair<std::string, ActionType>> out;
    for (const LogElement& e : log) out.emplace_back(e.pass_name, e.kind);
    return out;
}

double bias_under(const AnalysisCache& cache, std::string_view key) {
    const AnalysisValue* v = cache.find(key);
    // Both requirements stop the test at once, so a missing key or another kind of value is
    // reported before the pointer or the variant is used.
    REQUIRE(v != nullptr);
    REQUIRE(std::holds_alternative<MaxBias>(*v));
    return std::get<MaxBias>(*v).val;
}

}  // namespace

TEST_CASE("the executor's error texts; the first failure ends the run") {
    // A pipeline passes an inner error on unchanged, while an if/else pass puts its own prefix
    // before it. With two if/else passes nested, the prefix therefore appears twice. The outer one
    // takes its else branch, so errors from either branch are covered.
    const std::pair<PassNode, std::string> cases[] = {
        {failing_transformation("t", "boom"), "Error in transformation pass 't': boom"},
        {failing_analysis("a", "no"), "Error in analysis pass 'a': no"},
        {PassNode::meta_analysis(std::make_unique<TestMeta>("mp", true)), "Error in meta-analysis pass 'mp': bad"},
        {pipeline("p", list(failing_transformation("t", "boom"))), "Error in transformation pass 't': boom"},
        {if_else("ie", true, list(failing_transformation("t", "boom"))),
         "Error in if-else pass: Compilation Error: Error in transformation pass 't': boom"},
        {if_else("outer", false, {}, list(if_else("inner", true, list(failing_analysis("a", "no"))))),
         "Error in if-else pass: Compilation Error: Error in if-else pass: Compilation Error: "
         "Error in analysis pass 'a': no"},
    };
    for (const auto& [node, text] : cases) {
        Trace trace;
        // Each failing node stands between two analyses. The last one has a trace, which must stay
        // empty: it would hold "run after" if execution went on past the failure.
        const PassList passes =
            list(analysis("before", MaxBias{1.0}), node, analysis("after", MaxBias{2.0}, {}, &trace));
        const auto ran = run(passes);
        REQUIRE_FALSE(ran);
        CHECK_EQ(ran.error(), text);
        CHECK(trace.empty());
    }
}

TEST_CASE("a transformation's answer decides the working model, the cache entry and the kind") {
    // The different name makes it visible in the result which model the executor carried on with.
    Model renamed = small_model();
    renamed.name = "renamed";
    const auto answer_with = [&](ActionType action, std::optional<AnalysisValue> value) {
        return [=](Model) -> std::expected<TransformationOutcome, TransformationPassError> {
            return TransformationOutcome{renamed, value, action};
        };
    };
    // The three passes cover the outcomes: a transform without a value, a transform with a value,
    // which is logged as DidAnalysisTransform, and a pass that reports DidNothing but still
    // returns another model and a value.
    const auto ran = run(list(transformation("plain", answers(ActionType::DidTransform)),
                              transformation("valued", answers(ActionType::DidTransform, MaxBias{4.0})),
                              transformation("idle", answer_with(ActionType::DidNothing, MaxBias{5.0}))));
    REQUIRE(ran);
    CHECK_EQ(entries_of(ran->execution_log),
             std::vector<std::pair<std::string, ActionType>>{{"plain", ActionType::DidTransform},
                                                             {"valued", ActionType::DidAnalysisTransform},
                                                             {"idle", ActionType::DidNothing}});
    // DidNothing drops its value unread, but its model is the working model from then on.
    CHECK_EQ(keys_of(ran->cache), Names{"valued"});
    CHECK_EQ(bias_under(ran->cache, "valued"), 4.0);
    CHECK_EQ(ran->model.name, "renamed");
    // The executor leaves input_model empty; a run through run_pass_manager fills it, as the last
    // test checks.
    CHECK_FALSE(ran->input_model.has_value());
    for (const LogElement& e : ran->execution_log) {
        CHECK(e.timing.start <= e.timing.end);
        CHECK_FALSE(e.timing.qpu.has_value());
        CHECK_FALSE(e.nested.has_value());
    }
}

TEST_CASE("analysis passes: a value is stored under the name, none logs DidNothing") {
    // The analysis without a value still gets a log entry but no cache key. Log and cache can
    // therefore differ in length, so entries must not be matched by position.
    const auto ran = run(list(analysis("none", std::nullopt), analysis("some", MaxBias{2.0}),
                              PassNode::meta_analysis(std::make_unique<TestMeta>("meta", false))));
    REQUIRE(ran);
    CHECK_EQ(entries_of(ran->execution_log),
             std::vector<std::pair<std::string, ActionType>>{{"none", ActionType::DidNothing},
                                                             {"some", ActionType::DidAnalysis},
                                                             {"meta", ActionType::DidAnalysis}});
    CHECK_EQ(keys_of(ran->cache), Names{"some", "meta"});
    CHECK_EQ(bias_under(ran->cache, "meta"), 3.0);  // the meta pass saw the three top-level passes
}

TEST_CASE("a key written twice keeps its first position and the latest value") {
    const auto ran = run(list(analysis("a", MaxBias{1.0}), analysis("b", MaxBias{2.0}), analysis("a", MaxBias{3.0})));
    REQUIRE(ran);
    CHECK_EQ(keys_of(ran->cache), Names{"a", "b"});
    CHECK_EQ(bias_under(ran->cache, "a"), 3.0);
    // The overwritten value 1.0 is not lost but moves to the list of replaced values.
    REQUIRE_EQ(ran->cache.replaced().size(), 1u);
    CHECK_EQ(std::get<MaxBias>(ran->cache.replaced()[0].value).val, 1.0);
}

TEST_CASE("a pipeline's entry nests its log, merges its cache and passes the top-level list on") {
    // x occurs outside and inside the pipeline with different values, which shows how the merge
    // treats a key that already exists. The outer list has two nodes and the inner one three, so
    // the count reported by the meta pass tells which list it was given.
    const PassList passes =
        list(analysis("x", MaxBias{1.0}),
             pipeline("p", list(analysis("x", MaxBias{5.0}), analysis("y", MaxBias{2.0}),
                                PassNode::meta_analysis(std::make_unique<TestMeta>("meta", false)))));
    const auto ran = run(passes);
    REQUIRE(ran);
    REQUIRE_EQ(ran->execution_log.size(), 2u);
    const LogElement& entry = ran->execution_log[1];
    CHECK_EQ(entry.pass_name, "p");
    CHECK_EQ(entry.kind, ActionType::DidPipeline);
    REQUIRE(entry.nested.has_value());
    CHECK_EQ(entries_of(*entry.nested),
             std::vector<std::pair<std::string, ActionType>>{{"x", ActionType::DidAnalysis},
                                                             {"y", ActionType::DidAnalysis},
                                                             {"meta", ActionType::DidAnalysis}});
    CHECK_EQ(keys_of(ran->cache), Names{"x", "y", "meta"});  // nothing under "p"; x keeps its place
    // The pipeline's 5.0 wins over the earlier 1.0, since the inner result is merged into the
    // outer cache.
    CHECK_EQ(bias_under(ran->cache, "x"), 5.0);
    // Two is the length of the outer list; the inner list would have given 3.0.
    CHECK_EQ(bias_under(ran->cache, "meta"), 2.0);
}

TEST_CASE("an if/else entry stores its choice before the keys its branch adds") {
    // The condition is false, so the key o must appear and t must not. The IfElseInfo under the
    // node's own name comes first, because it is stored before the branch's cache is merged.
    const auto ran =
        run(list(if_else("ie", false, list(analysis("t", MaxBias{1.0})), list(analysis("o", MaxBias{2.0})))));
    REQUIRE(ran);
    CHECK_EQ(keys_of(ran->cache), Names{"ie", "o"});
    CHECK_FALSE(std::get<IfElseInfo>(*ran->cache.find("ie")).fulfilled_condition);
    REQUIRE_EQ(ran->execution_log.size(), 1u);
    CHECK_EQ(ran->execution_log[0].kind, ActionType::DidIfElse);
    // The nested log holds the passes of the branch directly, without an extra entry for the
    // pipeline that wraps them.
    CHECK_EQ(entries_of(*ran->execution_log[0].nested),
             std::vector<std::pair<std::string, ActionType>>{{"o", ActionType::DidAnalysis}});

    // A name already in the cache: the merge of the branch's copy, taken
    // before the IfElseInfo was stored, puts the old value back.
    const auto again = run(list(analysis("ie", MaxBias{7.0}), if_else("ie", true, {})));
    REQUIRE(again);
    CHECK_EQ(bias_under(again->cache, "ie"), 7.0);
}

TEST_CASE("the backward walk pairs passes with log entries by position, last first") {
    Trace trace;
    // A and C transform plainly and B also returns a value, so B is logged as
    // DidAnalysisTransform. X is an analysis and idle does nothing. B and C sit one level down, so
    // the walk has to follow nested logs.
    const PassList passes =
        list(transformation("A", answers(ActionType::DidTransform), &trace), analysis("X", MaxBias{1.0}),
             transformation("idle", answers(ActionType::DidNothing), &trace),
             pipeline("P", list(transformation("B", answers(ActionType::DidTransform, MaxBias{1.0}), &trace))),
             if_else("ie", true, list(transformation("C", answers(ActionType::DidTransform), &trace))));
    const auto ran = run(passes);
    REQUIRE(ran);
    // The forward run has already written its "run" lines to the same trace, and these would spoil
    // the comparison.
    trace.clear();
    static_cast<void>(backwards_walk(passes, Solution{}, ran->execution_log, ran->cache));
    // The walk starts with the last node and enters the if/else and the pipeline on its way to A.
    // X has nothing to undo, and idle is skipped because its entry says DidNothing.
    CHECK_EQ(trace, Trace{"back C", "back B", "back A"});

    // A shorter log: only the first passes count.
    trace.clear();
    // These are the entries of A and X. The remaining passes have no partner in the log and are
    // left out, as if the run had ended there.
    const std::span<const LogElement> first_two(ran->execution_log.data(), 2);
    static_cast<void>(backwards_walk(passes, Solution{}, first_two, ran->cache));
    CHECK_EQ(trace, Trace{"back A"});

    // A kind that does not belong to the variant leaves the solution alone.
    trace.clear();
    std::vector<LogElement> swapped = ran->execution_log;
    // The entry of A now claims to be a pipeline and that of P a transformation. Both are skipped,
    // and with P also B inside it, so C alone is walked back.
    swapped[0].kind = ActionType::DidPipeline;
    swapped[3].kind = ActionType::DidTransform;
    static_cast<void>(backwards_walk(passes, Solution{}, swapped, ran->cache));
    CHECK_EQ(trace, Trace{"back C"});
}

TEST_CASE("validate_dependencies") {
    const auto issue = [](const char* pass, const char* requirement) {
        return std::string("Dependency issue: Pass '") + pass + "' requires '" + requirement +
               "', which is not satisfied.";
    };
    const auto check = [](const PassList& passes) -> std::string {
        const auto checked = validate_dependencies(passes);
        return checked ? "ok" : checked.error();
    };
    CHECK_EQ(check({}), "ok");
    CHECK_EQ(check(list(analysis("b", std::nullopt, {"a"}))), issue("b", "a"));
    // Requirements are checked before the pass's own name is added, so a pass cannot satisfy
    // itself.
    CHECK_EQ(check(list(analysis("b", std::nullopt, {"b"}))), issue("b", "b"));
    // The error names the requirement that is missing, c, and not the satisfied one listed before
    // it.
    CHECK_EQ(check(list(analysis("a", std::nullopt), analysis("b", std::nullopt, {"a", "c"}))), issue("b", "c"));
    CHECK_EQ(check(list(analysis("a", std::nullopt), analysis("b", std::nullopt, {"a"}))), "ok");
    // The name is inserted before the invalidations apply.
    CHECK_EQ(check(list(transformation("a", answers(ActionType::DidNothing), nullptr, {}, {"a"}),
                        analysis("b", std::nullopt, {"a"}))),
             issue("b", "a"));
    CHECK_EQ(check(list(analysis("x", std::nullopt),
                        transformation("t", answers(ActionType::DidNothing), nullptr, {}, {"x"}),
                        analysis("b", std::nullopt, {"x"}))),
             issue("b", "x"));
    // A pipeline is one node: its requirements, its name and its satisfies.
    CHECK_EQ(check(list(pipeline("p", list(analysis("inner", std::nullopt)), {"s"}),
                        analysis("b", std::nullopt, {"p", "s"}))),
             "ok");
    // The check does not look inside the pipeline: a name it offers to later passes has to be its
    // own or listed in satisfies, even though its inner results reach the cache at run time.
    CHECK_EQ(check(list(pipeline("p", list(analysis("inner", std::nullopt)), {"s"}),
                        analysis("b", std::nullopt, {"inner"}))),
             issue("b", "inner"));
    CHECK_EQ(check(list(pipeline("p", {}, {}, {"q"}))), issue("p", "q"));
    // An if/else node adds only its own name.
    CHECK_EQ(check(list(if_else("ie", true, list(analysis("a", std::nullopt))), analysis("b", std::nullopt, {"ie"}))),
             "ok");
    CHECK_EQ(check(list(if_else("ie", true, list(analysis("a", std::nullopt))), analysis("b", std::nullopt, {"a"}))),
             issue("b", "a"));
}

TEST_CASE("node texts and debug forms") {
    const PassList passes = list(
        PassNode::transformation(std::make_unique<ChangeSensePass>(Sense::Max)),
        PassNode::analysis(std::make_unique<MaxBiasAnalysis>()),
        PassNode::meta_analysis(std::make_unique<TestMeta>("mp", false)),
        pipeline("outer", list(pipeline("inner", list(PassNode::transformation(std::make_unique<ChangeSensePass>(
                                                          Sense::Min)))),
                               PassNode::analysis(std::make_unique<MaxBiasAnalysis>()))),
        pipeline("empty", {}), if_else("ie", true, {}));
    // Each nesting level indents by two spaces, and the parts are joined by line breaks with none
    // at the end. The meta pass and the empty pipeline are followed by a line of just two spaces,
    // whereas an if/else node whose branches are both empty gets "(empty)" on its own line.
    CHECK_EQ(passes_text(passes).value(),
             "\u2699\ufe0f change-sense\n"
             "\U0001F50E max-bias\n"
             "\U0001F9E0 mp\n  \n"
             "\U0001F6E2\ufe0f outer\n  \U0001F6E2\ufe0f inner\n    \u2699\ufe0f change-sense\n  \U0001F50E max-bias\n"
             "\U0001F6E2\ufe0f empty\n  \n"
             "\u2754 ie (empty)");
    CHECK_EQ(passes_text({}).value(), "");
    std::string debug;
    for (const PassNode& node : passes) {
        append_debug(debug, node);
        // The separator follows each node, the last one included, which is why the expected text
        // ends in a space.
        debug += ' ';
    }
    // The address of the callback can differ between builds and runs, so this part of the expected
    // text is computed when the test runs.
    CHECK_EQ(debug,
             "Transformation(ChangeSensePass { sense: Max }) Analysis(MaxBiasAnalysis) MetaAnalysis(TestMeta) "
             "Pipeline(TestPipeline) Pipeline(TestPipeline) IfElse(IfElsePass { requires: [], condition: RsCallback(" +
                 address_of(native_condition(true).decide) +
                 "), then: TestPipeline, otherwise: TestPipeline, name: \"ie\" }) ");
    // Quotes and line breaks in the message are escaped, so the debug form stays on one line.
    CHECK_EQ(debug_text(TransformationPassError{"n", "say \"hi\"\n"}),
             R"(TransformationPassError("n", "say \"hi\"\n"))");
}

TEST_CASE("copying a pass list clones its passes") {
    const PassList passes = list(PassNode::transformation(std::make_unique<ChangeSensePass>(Sense::Max)),
                                 pipeline("p", list(analysis("a", std::nullopt))));
    const PassList copy = passes;
    // Compares the addresses of the pass objects. Different addresses mean that the copy holds its
    // own pass and does not share one with the original list.
    CHECK_NE(&*std::get<PassBox<TransformationPass>>(copy[0].pass()),
             &*std::get<PassBox<TransformationPass>>(passes[0].pass()));
    CHECK_EQ(copy[1].name(), "p");
    CHECK_EQ(passes_text(copy).value(), passes_text(passes).value());
}

TEST_CASE("the built-in passes' settings, names and union values") {
    const ChangeSensePass change(Sense::Min);
    CHECK_EQ(change.name(), "change-sense");
    CHECK(change.requirements().empty());
    CHECK(change.invalidates().empty());
    CHECK_EQ(std::get<any_pass::ChangeSense>(change.to_any_pass().value).sense, Sense::Min);
    const MaxBiasAnalysis bias;
    CHECK_EQ(bias.name(), "max-bias");
    CHECK(std::holds_alternative<any_pass::MaxBias>(bias.to_any_pass().value));
}

// Flipping the sign bit differs from arithmetic in two places covered here: 0.0 becomes -0.0,
// where 0.0 - 0.0 would give 0.0, and a NaN keeps its payload. The pass gets no log entry, so
// whether to walk back at all is decided by backwards_walk.
TEST_CASE("ChangeSensePass walks back by flipping the sign bit of objective values") {
    const double nan_with_payload = std::bit_cast<double>(std::uint64_t{0x7ff8000000000123});
    Solution s;
    s.obj_values = std::vector<double>{-4.0, 2.5, 0.0, nan_with_payload};
    s.raw_energies = std::vector<double>{1.0};
    const Solution back = ChangeSensePass(Sense::Min).backwards(s, AnalysisCache{});
    REQUIRE(back.obj_values);
    const std::vector<double>& v = *back.obj_values;
    CHECK_EQ(v[0], 4.0);
    CHECK_EQ(v[1], -2.5);
    CHECK(std::signbit(v[2]));
    // A NaN is unequal to itself, so the bit patterns are compared. Just the top bit changes, 7ff8
    // to fff8, and the payload 123 stays.
    CHECK_EQ(std::bit_cast<std::uint64_t>(v[3]), std::uint64_t{0xfff8000000000123});
    CHECK_EQ(*back.raw_energies, std::vector<double>{1.0});
    // Missing objective values must stay missing and not turn into an empty list.
    CHECK_FALSE(ChangeSensePass(Sense::Max).backwards(Solution{}, AnalysisCache{}).obj_values.has_value());
}

TEST_CASE("a fatal error inside a PassManager run leaves the caller's model unpoisoned") {
    const SilencePanicReports quiet;
    const ModelHandle model = ModelHandle::make(small_model());
    // DidAnalysis is no valid answer from a transformation, which makes the executor panic in the
    // middle of a run.
    const PassList passes = list(transformation("t", answers(ActionType::DidAnalysis)));
    try {
        static_cast<void>(run_pass_manager(passes, model));
        FAIL("no fatal error");
    } catch (const Panic& p) {
        CHECK_EQ(p.text(), "unexpected action type from TransformationPass!");
    }
    // A lock is poisoned if a panic passes while it is held for writing in the usual way. After
    // the panic the caller must find the handle free, unpoisoned and with its model unchanged.
    CHECK_FALSE(model.poisoned());
    CHECK_FALSE(model.locked());
    CHECK_EQ(model.read()->name, "m");

    // The same for a pass that meets the caller's busy lock.
    const auto touch_the_given_model = [&](Model m) -> std::expected<TransformationOutcome, TransformationPassError> {
        // The pass captures the caller's handle by reference and tries to read it during the run.
        // The expected panic shows that the handle is not available to passes then; they have to
        // use the model they are given.
        static_cast<void>(model.read());
        return TransformationOutcome{std::move(m), std::nullopt, ActionType::DidNothing};
    };
    const PassList reenters = list(transformation("t", touch_the_given_model));
    CHECK_PANICS(run_pass_manager(reenters, model));
    CHECK_FALSE(model.poisoned());
}

TEST_CASE("a PassManager run copies the model twice and reports failures as compilation errors") {
    const ModelHandle model = ModelHandle::make(small_model());
    const auto ran =
        run_pass_manager(list(PassNode::transformation(std::make_unique<ChangeSensePass>(Sense::Min))), model);
    REQUIRE(ran);
    REQUIRE(ran->input_model.has_value());
    // The transformed model has the new sense, while input_model keeps the one from before the
    // run.
    CHECK_EQ(ran->model.sense, Sense::Min);
    CHECK_EQ(ran->input_model->sense, Sense::Max);
    const auto ids = [](const Model& m) { return env_id(m.environment); };
    // Different environment ids show that these are separate copies. Variables belong to the
    // environment they were made in, so the caller's model, the result and the stored input must
    // not be mixed.
    CHECK_NE(ids(ran->model), ids(*model.read()));
    CHECK_NE(ids(*ran->input_model), ids(ran->model));

    // The dependency check fails here before a pass runs, while the next case fails during
    // execution. Both reach the caller as compilation errors with the same prefix.
    const auto unmet = run_pass_manager(list(analysis("b", std::nullopt, {"a"})), model);
    REQUIRE_FALSE(unmet);
    CHECK_EQ(unmet.error().kind, TransformErrc::compilation);
    CHECK_EQ(unmet.error().text, "Compilation Error: Dependency issue: Pass 'b' requires 'a', which is not satisfied.");
    const auto failed = run_pass_manager(list(failing_analysis("a", "no")), model);
    REQUIRE_FALSE(failed);
    CHECK_EQ(failed.error().text, "Compilation Error: Error in analysis pass 'a': no");
}
