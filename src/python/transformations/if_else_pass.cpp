// orvane._core.transformations.IfElsePass: runs one of two Pipeline objects,
// chosen when it runs by a Python condition on a copy of the analysis cache.
//
// An object holds the pass and is bound to the thread that created it. It has
// no members of its own: a pass list takes a copy of the pass, which shares
// the condition and both Pipeline objects. The constructor runs outside the
// guard (reading a branch from another thread is the binding layer's
// FatalError) and moves the default-name counter only once every argument
// was accepted.
#include "python/transformations/if_else_object.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/panic.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/error_text.hpp"
#include "python/bind/interpreter_lock.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/bind/thread_bound.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/analysis_cache.hpp"
#include "python/transformations/pipeline_object.hpp"

namespace py {
namespace {

using orvane::IfElsePass;

struct IfElseObject {
    bind::ThreadBound owner;
    std::optional<IfElsePass> pass;  ///< emptied only by the garbage collector
};

// The condition's callable: copies and drops take the interpreter lock.
void retain_callable(void* o) noexcept {
    const bind::InterpreterLock gil;
    Py_INCREF(static_cast<PyObject*>(o));
}
void release_callable(void* o) noexcept {
    const bind::InterpreterLock gil;
    Py_DECREF(static_cast<PyObject*>(o));
}
bool no_text(void*, std::string&) { orvane::panic("an if/else condition has no text"); }

constexpr orvane::ForeignValue::Ops callable_ops{retain_callable, release_callable, no_text};

/// Calls the condition with a new AnalysisCache object holding a copy of
/// `cache`; a bool or a numpy boolean is its answer, anything else (or a
/// raise) the text "{type}: {message}".
std::expected<bool, std::string> decide_in_python(void* callable, const orvane::AnalysisCache& cache) {
    const bind::InterpreterLock gil;
    bind::Ref answer;
    if (const bind::Ref argument = bind::Ref::steal(new_analysis_cache(cache)))
        answer = bind::Ref::steal(PyObject_CallOneArg(static_cast<PyObject*>(callable), argument.get()));
    if (!answer) return std::unexpected(bind::take_error_text());
    bool decided = false;
    if (bind::read_bool(answer.get(), decided)) return decided;
    return std::unexpected(bind::take_error_text());
}

orvane::IfElseCondition python_condition(PyObject* callable) {
    return {orvane::IfElseCondition::PyCallback{
        orvane::ForeignValue(Py_NewRef(callable), callable_ops), decide_in_python}};
}

/// A sequence of str that is no str itself, in order.
bool arg_names(PyObject* o, const char* name, std::vector<std::string>& out) {
    std::vector<std::string> names;
    names.reserve(bind::known_length(o));
    const bool ok = bind::for_each_item(o, name, [&](PyObject* item) {
        std::string_view text;
        if (!bind::arg_str(item, name, text)) return false;
        names.emplace_back(text);
        return true;
    });
    if (ok) out = std::move(names);
    return ok;
}

PyObject* if_else_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<5> params{"IfElsePass", {"requires", "condition", "then", "otherwise", "name"}, 4};
    bind::Args<5> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    std::vector<std::string> required;
    if (!arg_names(a[0], "requires", required)) return nullptr;
    if (PyCallable_Check(a[1]) == 0) return bind::fail_arg("condition", "Condition must be callable"), nullptr;
    PyTypeObject* pipelines = pipeline_class();
    if (pipelines == nullptr) return nullptr;
    if (!bind::arg_instance(a[2], "then", pipelines) || !bind::arg_instance(a[3], "otherwise", pipelines))
        return nullptr;
    std::optional<std::string> name;
    if (!bind::arg_opt_str(a[4], "name", name)) return nullptr;
    IfElsePass pass(std::move(required), python_condition(a[1]),
                    orvane::PassBox<orvane::PipelinePass>(python_pipeline_adapter(bind::Ref::borrow(a[2]))),
                    orvane::PassBox<orvane::PipelinePass>(python_pipeline_adapter(bind::Ref::borrow(a[3]))),
                    std::move(name));
    return bind::box_new<IfElseObject>(tp, bind::ThreadBound{}, std::move(pass));
}

int visit_if_else(const IfElseObject& o, visitproc visit, void* arg) noexcept {
    if (!o.pass) return 0;
    struct Visit {
        visitproc visit;
        void* arg;
    } v{visit, arg};
    return o.pass->visit_foreign(
        [](void* object, void* state) {
            const auto* s = static_cast<const Visit*>(state);
            return s->visit(static_cast<PyObject*>(object), s->arg);
        },
        &v);
}

void clear_if_else(IfElseObject& o) noexcept {
    // On another thread the contents stay, as they would when dropped there.
    if (o.owner.on_owner_thread()) {
        std::optional<IfElsePass> dropped = std::exchange(o.pass, std::nullopt);
    }
}

}  // namespace

PyTypeObject* if_else_pass_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "IfElsePass",
            .doc = "IfElsePass(requires, condition, then, otherwise, name=None)\n--\n\n",
            .basicsize = sizeof(bind::Box<IfElseObject>),
            .gc = true,
            .slots = {
                bind::slot<if_else_new>(Py_tp_new),
                bind::slot<bind::thread_bound_dealloc<IfElseObject, &IfElseObject::owner>>(Py_tp_dealloc),
                bind::traverse_slot<IfElseObject, visit_if_else>(),
                bind::clear_slot<IfElseObject, clear_if_else>(),
            },
        };
    });
}

const IfElsePass& if_else_pass_of(PyObject* o) {
    const IfElseObject& object = bind::unbox<IfElseObject>(o);
    object.owner.check(o);
    if (!object.pass) orvane::panic("an IfElsePass object emptied by the garbage collector");
    return *object.pass;
}

PyObject* new_if_else_pass(const IfElsePass& pass) {
    return bind::new_instance<IfElseObject, if_else_pass_class>(bind::ThreadBound{}, pass);
}

}  // namespace py
