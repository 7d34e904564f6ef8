// PyPipelineAdapter: a Python Pipeline object behind the pipeline interface.
//
// Every operation reads the object afresh, under the interpreter lock, on
// its creating thread, and while no one writes it (else a fatal error).
// Reads of the name and of the name sets take them straight from the
// record; the operations that run the passes' code (run, backwards, the
// passes text, the passes) work on a deep copy of its pass list (all of the
// record they read), so that code may change the object meanwhile. Clones
// share the object.
#include <memory>
#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "python/bind/interpreter_lock.hpp"
#include "python/bind/klass.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/foreign_object.hpp"
#include "python/transformations/pipeline_object.hpp"
#include "transformations/any_pass.hpp"
#include "transformations/execution.hpp"

namespace py {
namespace {

using orvane::PassNode;

/// The record of a Pipeline object, for reading now.
const orvane::Pipeline& record_to_read(PyObject* object) {
    PyTypeObject* cls = pipeline_class();
    if (cls == nullptr || !bind::is_instance(object, cls)) orvane::panic("a pipeline adapter holds no Pipeline object");
    const PipelineObject& p = bind::unbox<PipelineObject>(object);
    p.owner.check(object);
    if (p.borrow.written()) orvane::panic("Already mutably borrowed");
    return p.record;
}

class PyPipelineAdapter final : public orvane::PipelinePass {
public:
    explicit PyPipelineAdapter(bind::Ref object) noexcept : object_(std::move(object)) {}
    PyPipelineAdapter(const PyPipelineAdapter& other) : orvane::PipelinePass(other) {
        const bind::InterpreterLock gil;
        object_ = other.object_;
    }
    PyPipelineAdapter& operator=(const PyPipelineAdapter&) = delete;
    ~PyPipelineAdapter() override {
        const bind::InterpreterLock gil;
        object_ = bind::Ref();
    }

    [[nodiscard]] PyObject* object() const noexcept { return object_.get(); }

    void append_debug(std::string& out) const override { append_object_address(out, object_.get()); }
    [[nodiscard]] orvane::AnyPass to_any_pass() const override {
        const bind::InterpreterLock gil;
        return orvane::AnyPass{orvane::any_pass::PyPipeline{foreign_object(object_)}};
    }
    [[nodiscard]] std::string name() const override {
        const bind::InterpreterLock gil;
        return record_to_read(object()).name();
    }
    [[nodiscard]] std::vector<std::string> requirements() const override {
        const bind::InterpreterLock gil;
        return record_to_read(object()).requirements();
    }
    [[nodiscard]] std::unique_ptr<orvane::PipelinePass> clone() const override {
        return std::make_unique<PyPipelineAdapter>(*this);
    }
    [[nodiscard]] std::expected<orvane::IR, std::string> run(orvane::Model model, const orvane::AnalysisCache& cache,
                                                             const orvane::PassList& top_level_passes) const override {
        const bind::InterpreterLock gil;
        const orvane::PassList copy = record_to_read(object()).nodes();
        return orvane::execute_passes(copy, std::move(model), orvane::AnalysisCache(cache), top_level_passes);
    }
    [[nodiscard]] std::expected<orvane::Solution, orvane::NestingTooDeep> backwards(
        orvane::Solution solution, std::span<const orvane::LogElement> log,
        const orvane::AnalysisCache& cache) const override {
        const bind::InterpreterLock gil;
        const orvane::PassList copy = record_to_read(object()).nodes();
        return orvane::backwards_walk(copy, std::move(solution), log, cache);
    }
    // A Python pipeline changes only through its own members.
    void clear() override { orvane::panic("a Pipeline object is cleared only through its own clear()"); }
    void add(PassNode) override { orvane::panic("a Pipeline object grows only through its own add()"); }
    [[nodiscard]] std::vector<std::string> satisfies() const override {
        const bind::InterpreterLock gil;
        return record_to_read(object()).satisfies();
    }
    [[nodiscard]] orvane::TextResult passes_lines(unsigned depth) const override {
        const bind::InterpreterLock gil;
        const orvane::PassList copy = record_to_read(object()).nodes();
        return orvane::pass_list_lines(copy, depth);
    }
    [[nodiscard]] std::size_t len() const override {
        const bind::InterpreterLock gil;
        return record_to_read(object()).len();
    }
    [[nodiscard]] orvane::PassList passes() const override {
        const bind::InterpreterLock gil;
        return record_to_read(object()).passes();
    }
    int visit_foreign(orvane::ForeignVisit visit, void* arg) const noexcept override {
        return object_ ? visit(object_.get(), arg) : 0;
    }
    [[nodiscard]] const void* identity() const noexcept override { return object_.get(); }
    // Read in place, unchecked: a cycle check reads records only while the
    // interpreter lock is held and no Python code runs.
    [[nodiscard]] const orvane::PassList* held_passes() const noexcept override {
        return &bind::unbox<PipelineObject>(object_.get()).record.nodes();
    }

private:
    bind::Ref object_;
};

}  // namespace

std::unique_ptr<orvane::PipelinePass> python_pipeline_adapter(bind::Ref object) {
    return std::make_unique<PyPipelineAdapter>(std::move(object));
}

PassNode python_pipeline_node(bind::Ref object) { return PassNode::pipeline(python_pipeline_adapter(std::move(object))); }

}  // namespace py
