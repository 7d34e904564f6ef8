#include "python/transformations/python_pass_adapters.hpp"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/error_text.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/interpreter_lock.hpp"
#include "python/bind/union_failure.hpp"
#include "python/model/model.hpp"
#include "python/module/classes.hpp"
#include "python/solution/solution.hpp"
#include "python/transformations/analysis_cache.hpp"
#include "python/transformations/analysis_value.hpp"
#include "python/transformations/any_pass.hpp"
#include "python/transformations/foreign_object.hpp"
#include "python/transformations/outcome_answer.hpp"
#include "python/transformations/transformations_errors.hpp"

namespace py {
namespace {

using orvane::AnalysisCache;
using orvane::AnalysisResult;
using orvane::AnyPass;
using orvane::Model;
using orvane::PassList;
using orvane::PassNode;
using orvane::Solution;
using orvane::TransformationOutcome;
using orvane::TransformationPassError;

/// The attribute names the adapters look up, interned once.
struct Names {
    PyObject* name;
    PyObject* requires_;
    PyObject* invalidates;
    PyObject* run;
    PyObject* backwards;
    PyObject* class_;
    PyObject* dunder_name;
};

const Names& names() {
    static const Names n = [] {
        auto intern = [](const char* s) {
            PyObject* o = PyUnicode_InternFromString(s);
            ORVANE_CHECK(o != nullptr, "no memory for the attribute names of Python passes");
            return o;
        };
        return Names{intern("name"),      intern("requires"), intern("invalidates"), intern("run"),
                     intern("backwards"), intern("__class__"), intern("__name__")};
    }();
    return n;
}

[[noreturn]] void fail_read(std::string_view what, std::string_view description) {
    std::string text(what);
    text += ": ";
    text += description;
    bind::panic_unless_kept(text);
}

/// Ends a read of a member whose Python call failed. An error of class
/// `unusable` says that the member is missing or unusable: the fatal error
/// `what`. Any other error was raised by the pass's own code (a property,
/// __len__, __getitem__), or by the interpreter running it (RecursionError,
/// MemoryError), and propagates as it is.
[[noreturn]] void fail_call(std::string_view what, PyObject* unusable) {
    if (unusable != nullptr && PyErr_ExceptionMatches(unusable)) fail_read(what, bind::take_error_text());
    bind::propagate_error();
}

/// The UTF-8 text of a str object; a fatal error `what` when it has none
/// (lone surrogates).
std::string text_of(PyObject* s, std::string_view what) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(s, &size);
    if (data == nullptr) fail_call(what, PyExc_UnicodeError);
    return std::string(data, static_cast<std::size_t>(size));
}

/// Whether `sequence` has a length to ask (a class with __getitem__ alone has none).
bool has_length(PyObject* sequence) {
    const PySequenceMethods* methods = Py_TYPE(sequence)->tp_as_sequence;
    return methods != nullptr && methods->sq_length != nullptr;
}

/// The Python side of an adapter: the instance and the reading of its members.
class PythonPass {
public:
    explicit PythonPass(bind::Ref instance) noexcept : instance_(std::move(instance)) {}
    PythonPass(const PythonPass& other) {
        const bind::InterpreterLock gil;
        instance_ = other.instance_;
    }
    PythonPass& operator=(const PythonPass&) = delete;
    ~PythonPass() {
        const bind::InterpreterLock gil;
        instance_ = bind::Ref();
    }

    [[nodiscard]] PyObject* instance() const noexcept { return instance_.get(); }

    void append_debug(std::string& out) const { append_object_address(out, instance_.get()); }

    /// The pass union entry of kind V holding the instance.
    template <class V>
    [[nodiscard]] AnyPass any_pass() const {
        const bind::InterpreterLock gil;
        return AnyPass{V{foreign_object(instance_)}};
    }

    /// Attribute `name`, a str.
    [[nodiscard]] std::string name() const {
        constexpr std::string_view what = "no 'name' method";
        const bind::InterpreterLock gil;
        const bind::Ref value = bind::Ref::steal(PyObject_GetAttr(instance(), names().name));
        if (!value) fail_call(what, PyExc_AttributeError);
        if (!PyUnicode_Check(value.get())) fail_read(what, bind::type_mismatch_reason(value.get(), "str"));
        return text_of(value.get(), what);
    }

    /// Attribute `attr`: a sequence of str that is no str itself, in order.
    [[nodiscard]] std::vector<std::string> names_of(PyObject* attr, std::string_view what) const {
        const bind::InterpreterLock gil;
        const bind::Ref value = bind::Ref::steal(PyObject_GetAttr(instance(), attr));
        if (!value) fail_call(what, PyExc_AttributeError);
        if (PyUnicode_Check(value.get())) fail_read(what, "TypeError: a str is not taken as a sequence of names");
        if (!PySequence_Check(value.get())) fail_read(what, bind::type_mismatch_reason(value.get(), "Sequence"));
        const Py_ssize_t n = PySequence_Size(value.get());
        if (n < 0) fail_call(what, has_length(value.get()) ? nullptr : PyExc_TypeError);
        std::vector<std::string> out;
        out.reserve(bind::known_length(value.get()));
        for (Py_ssize_t i = 0; i < n; ++i) {
            const bind::Ref item = bind::Ref::steal(PySequence_GetItem(value.get(), i));
            if (!item) fail_call(what, nullptr);
            if (!PyUnicode_Check(item.get())) fail_read(what, bind::type_mismatch_reason(item.get(), "str"));
            out.push_back(text_of(item.get(), what));
        }
        return out;
    }

    [[nodiscard]] std::vector<std::string> requirements() const {
        return names_of(names().requires_, "no 'requires' method");
    }

    int visit(orvane::ForeignVisit visitor, void* arg) const noexcept {
        return instance_ ? visitor(instance_.get(), arg) : 0;
    }

    /// Calls member `method` with `first` and a new AnalysisCache object
    /// holding a copy of `cache`; the arguments are released when it
    /// returns. Empty with the error set when the call (or making an
    /// argument) failed. Call with the interpreter lock held.
    bind::Ref call(PyObject* method, bind::Ref first, const AnalysisCache& cache) const {
        if (!first) return {};
        const bind::Ref cache_object = bind::Ref::steal(new_analysis_cache(cache));
        if (!cache_object) return {};
        PyObject* args[] = {instance(), first.get(), cache_object.get()};
        return bind::Ref::steal(PyObject_VectorcallMethod(method, args, 3, nullptr));
    }

private:
    bind::Ref instance_;
};

/// What an analysis or meta-analysis run answered: None for no value, an
/// object for a value, a raise for a pass error.
template <class Adapter>
AnalysisResult analysis_result(const Adapter& adapter, bind::Ref answer) {
    if (!answer) {
        std::string message = bind::take_error_text();
        return std::unexpected(adapter.error(std::move(message)));
    }
    if (answer.get() == Py_None) return std::nullopt;
    return analysis_value_of_object(std::move(answer));
}

/// The pass list as a Python list of pass objects, in order.
bind::Ref passes_as_list(const PassList& passes) {
    bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(passes.size())));
    if (!list) return {};
    for (std::size_t i = 0; i < passes.size(); ++i) {
        bind::Ref object = bind::Ref::steal(pass_node_to_python(passes[i]));
        if (!object) return {};
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), object.release());
    }
    return list;
}

class PyAnalysisPassAdapter final : public orvane::AnalysisPass {
public:
    explicit PyAnalysisPassAdapter(bind::Ref instance) noexcept : py_(std::move(instance)) {}

    void append_debug(std::string& out) const override { py_.append_debug(out); }
    [[nodiscard]] AnyPass to_any_pass() const override { return py_.any_pass<orvane::any_pass::PyAnalysisPass>(); }
    [[nodiscard]] std::string name() const override { return py_.name(); }
    [[nodiscard]] std::vector<std::string> requirements() const override { return py_.requirements(); }
    int visit_foreign(orvane::ForeignVisit visit, void* arg) const noexcept override { return py_.visit(visit, arg); }
    [[nodiscard]] std::unique_ptr<orvane::AnalysisPass> clone() const override {
        return std::make_unique<PyAnalysisPassAdapter>(*this);
    }

    /// Runs on a copy of the working model (same environment, new metadata).
    [[nodiscard]] AnalysisResult run(const Model& model, const AnalysisCache& cache) const override {
        const bind::InterpreterLock gil;
        return analysis_result(*this, py_.call(names().run, bind::Ref::steal(new_model(model.clone())), cache));
    }

private:
    PythonPass py_;
};

class PyMetaAnalysisAdapter final : public orvane::MetaAnalysisPass {
public:
    explicit PyMetaAnalysisAdapter(bind::Ref instance) noexcept : py_(std::move(instance)) {}

    void append_debug(std::string& out) const override { py_.append_debug(out); }
    [[nodiscard]] AnyPass to_any_pass() const override {
        return py_.any_pass<orvane::any_pass::PyMetaAnalysisPass>();
    }
    [[nodiscard]] std::string name() const override { return py_.name(); }
    [[nodiscard]] std::vector<std::string> requirements() const override { return py_.requirements(); }
    int visit_foreign(orvane::ForeignVisit visit, void* arg) const noexcept override { return py_.visit(visit, arg); }
    [[nodiscard]] std::unique_ptr<orvane::MetaAnalysisPass> clone() const override {
        return std::make_unique<PyMetaAnalysisAdapter>(*this);
    }

    /// Python passes come back as their own objects, built-in ones as new objects.
    [[nodiscard]] AnalysisResult run(const PassList& top_level_passes, const AnalysisCache& cache) const override {
        const bind::InterpreterLock gil;
        return analysis_result(*this, py_.call(names().run, passes_as_list(top_level_passes), cache));
    }

private:
    PythonPass py_;
};

class PyTransformationPassAdapter final : public orvane::TransformationPass {
public:
    explicit PyTransformationPassAdapter(bind::Ref instance) noexcept : py_(std::move(instance)) {}

    void append_debug(std::string& out) const override { py_.append_debug(out); }
    [[nodiscard]] AnyPass to_any_pass() const override {
        return py_.any_pass<orvane::any_pass::PyTransformationPass>();
    }
    [[nodiscard]] std::string name() const override { return py_.name(); }
    [[nodiscard]] std::vector<std::string> requirements() const override { return py_.requirements(); }
    int visit_foreign(orvane::ForeignVisit visit, void* arg) const noexcept override { return py_.visit(visit, arg); }
    [[nodiscard]] std::unique_ptr<orvane::TransformationPass> clone() const override {
        return std::make_unique<PyTransformationPassAdapter>(*this);
    }
    [[nodiscard]] std::vector<std::string> invalidates() const override {
        return py_.names_of(names().invalidates, "no 'invalidates' method");
    }

    /// Hands the working model over; the answer's model must have no other
    /// holder once the answer is released.
    [[nodiscard]] std::expected<TransformationOutcome, TransformationPassError> run(
        Model model, const AnalysisCache& cache) const override {
        const bind::InterpreterLock gil;
        bind::Ref answer = py_.call(names().run, bind::Ref::steal(new_model(std::move(model))), cache);
        if (!answer) {
            std::string message = bind::take_error_text();
            return std::unexpected(error(std::move(message)));
        }
        auto outcome = outcome_from_answer(std::move(answer));
        if (!outcome) return std::unexpected(error(std::move(outcome.error())));
        return std::move(*outcome);
    }

    /// Hands the solution over; the answer must be a Solution with no other
    /// holder once the answer is released.
    [[nodiscard]] Solution backwards(Solution solution, const AnalysisCache& cache) const override {
        const bind::InterpreterLock gil;
        std::optional<orvane::SolutionHandle> returned;
        {
            const bind::Ref answer =
                py_.call(names().backwards, bind::Ref::steal(new_solution(std::move(solution))), cache);
            if (!answer) fail_backwards(bind::take_error_text());
            const orvane::SolutionHandle* handle = solution_of(answer.get());
            if (handle == nullptr) fail_backwards(bind::type_mismatch_reason(answer.get(), "Solution"));
            returned = *handle;
        }
        std::optional<Solution> taken = orvane::SolutionHandle::take_unique(std::move(*returned));
        if (!taken) fail_backwards("Solution reference leaked out of backwards scope.");
        return std::move(*taken);
    }

private:
    [[noreturn]] void fail_backwards(std::string message) const {
        bind::panic_unless_kept("backwards of a Python transformation pass failed: " +
                                orvane::debug_text(error(std::move(message))));
    }

    PythonPass py_;
};

/// Whether the class of `instance` overrides every attribute of `required`
/// that `base` defines; false with the error set otherwise.
bool overrides_all(PyObject* instance, PyTypeObject* (*base_class)(), std::initializer_list<PyObject*> required,
                   const char* kind) {
    PyTypeObject* base = base_class();
    if (base == nullptr) return false;
    const bind::Ref cls = bind::Ref::steal(PyObject_GetAttr(instance, names().class_));
    if (!cls) return false;
    const bind::Ref cls_name = bind::Ref::steal(PyObject_GetAttr(cls.get(), names().dunder_name));
    if (!cls_name) return false;
    std::string_view class_name;
    if (!bind::read_str(cls_name.get(), class_name)) return false;
    for (PyObject* attr : required) {
        const bind::Ref own = bind::Ref::steal(PyObject_GetAttr(cls.get(), attr));
        if (!own) return false;
        const bind::Ref inherited = bind::Ref::steal(PyObject_GetAttr(reinterpret_cast<PyObject*>(base), attr));
        if (!inherited) return false;
        if (own.get() == inherited.get()) {
            std::string_view attribute;
            if (!bind::read_str(attr, attribute)) return false;
            return raise(orvane::transform_error::pass_not_overridden(class_name, kind, attribute)), false;
        }
    }
    return true;
}

}  // namespace

std::optional<PassNode> python_analysis_node(bind::Ref instance) {
    if (!overrides_all(instance.get(), analysis_pass_class, {names().name, names().run}, "AnalysisPass"))
        return std::nullopt;
    return PassNode::analysis(std::make_unique<PyAnalysisPassAdapter>(std::move(instance)));
}

std::optional<PassNode> python_transformation_node(bind::Ref instance) {
    if (!overrides_all(instance.get(), transformation_pass_class, {names().name, names().run, names().backwards},
                       "TransformationPass"))
        return std::nullopt;
    return PassNode::transformation(std::make_unique<PyTransformationPassAdapter>(std::move(instance)));
}

std::optional<PassNode> python_meta_analysis_node(bind::Ref instance) {
    if (!overrides_all(instance.get(), meta_analysis_pass_class, {names().name, names().run}, "AnalysisPass"))
        return std::nullopt;
    return PassNode::meta_analysis(std::make_unique<PyMetaAnalysisAdapter>(std::move(instance)));
}

}  // namespace py
