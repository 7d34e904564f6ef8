// orvane._core.transformations.Pipeline: a named pass list that runs as one
// pass inside a PassManager, another pipeline or an if/else branch.
//
// An object is bound to the thread that created it and has the binding
// layer's borrow state: the texts and `passes` read it, `add` and `clear`
// need it alone ("Already borrowed" while it is read). No member runs inside
// the guard: a fatal error (a pass whose name cannot be read, use from
// another thread) reaches Python as the binding layer's FatalError, after
// the borrow is released and with the pipeline unchanged.
//
// `add` refuses a pass that contains this pipeline, directly or through
// nested pipelines and if/else branches (ValueError "pipeline '{name}'
// cannot contain itself"): since pipelines change only through `add` and
// if/else passes not at all, no cycle can form.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/recursion.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/any_pass.hpp"
#include "python/transformations/pipeline_object.hpp"
#include "python/transformations/transformations_errors.hpp"
#include "transformations/pipeline_cycle.hpp"

namespace py {
namespace {

using orvane::Pipeline;

/// The pipeline of `self`, after the thread check.
PipelineObject& pipeline_of(PyObject* self) {
    PipelineObject& p = bind::unbox<PipelineObject>(self);
    p.owner.check(self);
    return p;
}

PyObject* list_of_names(const std::vector<std::string>& names) {
    bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(names.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        PyObject* text = bind::to_str(names[i]);
        if (text == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), text);
    }
    return list.release();
}

PyObject* pipeline_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<2> params{"Pipeline", {"passes", "name"}, 1};
    bind::Args<2> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    std::vector<orvane::AnyPass> given;
    if (!arg_any_passes(a[0], "passes", given)) return nullptr;
    std::optional<std::string> name;
    if (!bind::arg_opt_str(a[1], "name", name)) return nullptr;
    orvane::PassList passes;
    if (!pass_nodes_of(std::move(given), passes)) return nullptr;
    Pipeline record(std::move(passes), std::move(name));
    return bind::box_new<PipelineObject>(tp, bind::ThreadBound{}, bind::BorrowFlag{}, std::move(record));
}

PyObject* pipeline_get_name(PyObject* self, void*) { return bind::to_str(pipeline_of(self).record.name()); }

PyObject* pipeline_get_requires(PyObject* self, void*) {
    return list_of_names(pipeline_of(self).record.requirements());
}

PyObject* pipeline_get_satisfies(PyObject* self, void*) {
    const std::vector<std::string> names = pipeline_of(self).record.satisfies();
    bind::Ref set = bind::Ref::steal(PySet_New(nullptr));
    if (!set) return nullptr;
    for (const std::string& name : names) {
        const bind::Ref text = bind::Ref::steal(bind::to_str(name));
        if (!text || PySet_Add(set.get(), text.get()) < 0) return nullptr;
    }
    return set.release();
}

// Python passes and pipelines come back as the objects that were added,
// built-in passes as new objects.
PyObject* pipeline_get_passes(PyObject* self, void*) {
    PipelineObject& p = pipeline_of(self);
    auto reading = bind::SharedBorrow::take(p.borrow);
    if (!reading) return nullptr;
    const orvane::PassList& nodes = p.record.nodes();
    bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(nodes.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        PyObject* object = pass_node_to_python(nodes[i]);
        if (object == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), object);
    }
    return list.release();
}

constexpr char clear_doc[] = "clear($self)\n--\n\n";
PyObject* pipeline_clear(PyObject* self, PyObject*) {
    PipelineObject& p = pipeline_of(self);
    auto writing = bind::ExclusiveBorrow::take(p.borrow);
    if (!writing) return nullptr;
    p.record.clear();
    return bind::none();
}

constexpr char add_doc[] = "add($self, pass)\n--\n\n";
PyObject* pipeline_add(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PipelineObject& p = pipeline_of(self);
    static const bind::Params<1> params{"add", {"pass"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    auto writing = bind::ExclusiveBorrow::take(p.borrow);
    if (!writing) return nullptr;
    std::optional<orvane::AnyPass> pass = arg_any_pass(a[0], "pass");
    if (!pass) return nullptr;
    std::optional<orvane::PassNode> node = pass_node_of(std::move(*pass));
    if (!node) return nullptr;
    if (auto added = orvane::check_pipeline_addition(*node, self, p.record.name()); !added) return raise(added.error());
    p.record.add(std::move(*node));
    return bind::none();
}

Py_ssize_t pipeline_len(PyObject* self) { return static_cast<Py_ssize_t>(pipeline_of(self).record.len()); }

PyObject* pipeline_repr(PyObject* self) {
    PipelineObject& p = pipeline_of(self);
    auto reading = bind::SharedBorrow::take(p.borrow);
    if (!reading) return nullptr;
    const auto text = orvane::pipeline_text(p.record.name(), p.record.nodes());
    if (!text) return bind::refuse_recursion(" while getting the repr of an object"), nullptr;
    return bind::to_str(*text);
}

int visit_pipeline(const PipelineObject& p, visitproc visit, void* arg) noexcept {
    struct Visit {
        visitproc visit;
        void* arg;
    } v{visit, arg};
    return p.record.visit_foreign(
        [](void* object, void* state) {
            const auto* s = static_cast<const Visit*>(state);
            return s->visit(static_cast<PyObject*>(object), s->arg);
        },
        &v);
}

void clear_pipeline(PipelineObject& p) noexcept {
    // On another thread the contents stay, as they would when dropped there.
    if (p.owner.on_owner_thread()) p.record.clear();
}

PyGetSetDef pipeline_getset[] = {
    bind::getter<pipeline_get_name>("name", nullptr),
    bind::getter<pipeline_get_requires>("requires", nullptr),
    bind::getter<pipeline_get_satisfies>("satisfies", nullptr),
    bind::getter<pipeline_get_passes>("passes", nullptr),
    {},
};

PyMethodDef pipeline_methods[] = {
    bind::noargs<pipeline_clear>("clear", clear_doc),
    bind::fastcall<pipeline_add>("add", add_doc),
    {},
};

}  // namespace

PyTypeObject* pipeline_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "Pipeline",
            .doc = "Pipeline(passes, name=None)\n--\n\n",
            .basicsize = sizeof(bind::Box<PipelineObject>),
            .gc = true,
            .slots = {
                bind::slot<pipeline_new>(Py_tp_new),
                bind::slot<bind::thread_bound_dealloc<PipelineObject, &PipelineObject::owner>>(Py_tp_dealloc),
                bind::traverse_slot<PipelineObject, visit_pipeline>(),
                bind::clear_slot<PipelineObject, clear_pipeline>(),
                bind::slot<pipeline_len>(Py_sq_length),
                bind::slot<pipeline_repr>(Py_tp_repr),
                {Py_tp_getset, pipeline_getset},
                {Py_tp_methods, pipeline_methods},
            },
        };
    });
}

}  // namespace py
