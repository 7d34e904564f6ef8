// orvane._core.transformations.PassManager: an ordered pass list that runs
// over a private copy of a model and maps solutions back.
//
// An object is bound to the thread that created it (checked before the
// guard, so misuse is the binding layer's FatalError) and has the binding
// layer's borrow state: run, backwards and the texts read the list, add
// needs it alone ("Already borrowed" while a run is in progress).
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "python/bind/args.hpp"
#include "python/bind/borrow.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/recursion.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/bind/thread_bound.hpp"
#include "python/model/model.hpp"
#include "python/module/classes.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/transformations/any_pass.hpp"
#include "python/transformations/ir.hpp"
#include "python/transformations/transformations_errors.hpp"
#include "transformations/pass_manager.hpp"

namespace py {
namespace {

using orvane::PassList;

// The boxed state of a PassManager. manager_new passes the values by position, so the field order
// has to match that call. The owner is also named in the deallocator slot, which needs it to
// decide by thread how to drop the contents.
struct ManagerObject {
    bind::ThreadBound owner;
    bind::BorrowFlag borrow;
    PassList passes;
};

/// The manager of `self`, after the thread check (a fatal error outside the guard).
ManagerObject& manager_of(PyObject* self) {
    ManagerObject& m = bind::unbox<ManagerObject>(self);
    m.owner.check(self);
    return m;
}

// Omitting passes and giving None both leave the list empty. The passes are fully converted before
// the object is allocated, so a bad element yields an error and no half-filled manager.
PyObject* manager_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<1> params{"PassManager", {"passes"}, 0};
    bind::Args<1> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    std::vector<orvane::AnyPass> given;
    if (a[0] != nullptr && a[0] != Py_None && !arg_any_passes(a[0], "passes", given)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        PassList passes;
        if (!pass_nodes_of(std::move(given), passes)) return nullptr;
        return bind::box_new<ManagerObject>(tp, bind::ThreadBound{}, bind::BorrowFlag{}, std::move(passes));
    });
}

constexpr char add_doc[] = "add($self, /, pass)\n--\n\n";
// The list changes in the last step only: a bad argument, a failed conversion or a refused borrow
// all return null with the passes as they were.
PyObject* manager_add(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    ManagerObject& m = manager_of(self);
    static const bind::Params<1> params{"add", {"pass"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    std::optional<orvane::AnyPass> pass = arg_any_pass(a[0], "pass");
    if (!pass) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        std::optional<orvane::PassNode> node = pass_node_of(std::move(*pass));
        if (!node) return nullptr;
        // A pass that calls add on the manager running it is refused here, because that run still
        // holds a shared borrow. Otherwise the list could grow while it is being walked.
        auto writing = bind::ExclusiveBorrow::take(m.borrow);
        if (!writing) return nullptr;
        m.passes.push_back(std::move(*node));
        return bind::none();
    });
}

constexpr char run_doc[] = "run($self, /, model)\n--\n\n";
// The thread check comes before the argument parse, so use from another thread is reported even
// when the arguments are wrong too.
PyObject* manager_run(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    ManagerObject& m = manager_of(self);
    static const bind::Params<1> params{"run", {"model"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    const orvane::ModelHandle* model = model_of(a[0]);
    if (model == nullptr) return bind::fail_arg_type("model", a[0], "Model"), nullptr;
    return bind::guarded([&]() -> PyObject* {
        // Held until the lambda returns, so it covers the whole run, including Python code called
        // by the passes. Such code may still take the repr of this manager, since that needs only
        // another shared borrow.
        auto reading = bind::SharedBorrow::take(m.borrow);
        if (!reading) return nullptr;
        auto ran = orvane::run_pass_manager(m.passes, *model);
        if (!ran) return raise(ran.error());
        return new_ir(std::move(*ran));
    });
}

constexpr char backwards_doc[] = "backwards($self, /, solution, ir)\n--\n\n";
// Maps the solution back with the manager's current list and the given IR. Passes added after the
// run that made the IR are therefore part of the list handed over here.
PyObject* manager_backwards(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    ManagerObject& m = manager_of(self);
    static const bind::Params<2> params{"backwards", {"solution", "ir"}, 2};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    const orvane::SolutionHandle* solution = solution_of(a[0]);
    if (solution == nullptr) return bind::fail_arg_type("solution", a[0], "Solution"), nullptr;
    const orvane::IR* ir = ir_of(a[1]);
    if (ir == nullptr) return bind::fail_arg_type("ir", a[1], "IR"), nullptr;
    return bind::guarded([&]() -> PyObject* {
        auto reading = bind::SharedBorrow::take(m.borrow);
        if (!reading) return nullptr;
        auto back = orvane::pass_manager_backwards(m.passes, *solution, *ir);
        // The error is a variant, and the generic lambda lets each alternative pick its own raise
        // overload, so different failures can become different Python exceptions.
        if (!back) return std::visit([](const auto& e) { return raise(e); }, back.error());
        return new_solution(std::move(*back));
    });
}

PyObject* manager_str(PyObject* self) {
    ManagerObject& m = manager_of(self);
    return bind::guarded([&]() -> PyObject* {
        auto reading = bind::SharedBorrow::take(m.borrow);
        if (!reading) return nullptr;
        const auto passes = orvane::passes_text(m.passes);
        // An empty result means the passes nest too deeply to print, and is reported as a
        // recursion error instead of a cut-off text.
        if (!passes) return bind::refuse_recursion(" while getting the str of an object"), nullptr;
        std::string text = "PassManager\n";
        text += *passes;
        return bind::to_str(text);
    });
}

// Writes the separator before each element except the first: no passes give "PassManager { passes:
// [] }", and two passes whose debug texts are A and B give "PassManager { passes: [A, B] }".
PyObject* manager_repr(PyObject* self) {
    ManagerObject& m = manager_of(self);
    return bind::guarded([&]() -> PyObject* {
        auto reading = bind::SharedBorrow::take(m.borrow);
        if (!reading) return nullptr;
        std::string text = "PassManager { passes: [";
        for (std::size_t i = 0; i < m.passes.size(); ++i) {
            if (i > 0) text += ", ";
            orvane::append_debug(text, m.passes[i]);
        }
        text += "] }";
        return bind::to_str(text);
    });
}

// Packs the collector's callback and its argument behind one pointer, because visit_foreign passes
// a single state pointer to its callback.
struct Visit {
    visitproc visit;
    void* arg;
};

int visit_object(void* object, void* arg) {
    const auto* v = static_cast<const Visit*>(arg);
    return v->visit(static_cast<PyObject*>(object), v->arg);
}

// Reports the Python objects held by the passes, so the collector can find a cycle such as a
// Python pass that refers back to its manager. A nonzero result from the callback must end the
// walk at once and be returned unchanged, as tp_traverse requires.
int visit_manager(const ManagerObject& m, visitproc visit, void* arg) noexcept {
    Visit v{visit, arg};
    for (const orvane::PassNode& node : m.passes)
        if (const int stop = node.visit_foreign(visit_object, &v)) return stop;
    return 0;
}

void clear_manager(ManagerObject& m) noexcept {
    // On another thread the contents stay, as they would when dropped there.
    if (m.owner.on_owner_thread()) {
        // The member is emptied before the old passes are destroyed at the end of this block.
        // Destroying them can run Python code, and if that code reaches the manager it finds a
        // valid empty list instead of one in the middle of destruction.
        PassList dropped = std::exchange(m.passes, PassList{});
    }
}

PyMethodDef manager_methods[] = {
    bind::fastcall<manager_add>("add", add_doc),
    bind::fastcall<manager_run>("run", run_doc),
    bind::fastcall<manager_backwards>("backwards", backwards_doc),
    {},
};

}  // namespace

// Takes part in garbage collection, so the traverse and clear slots belong together with the gc
// flag: one reveals the references, the other breaks the cycle. Any new field that holds Python
// objects has to be added to both.
PyTypeObject* pass_manager_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.transformations.PassManager",
            .doc = "PassManager(passes=None)\n--\n\n",
            .basicsize = sizeof(bind::Box<ManagerObject>),
            .gc = true,
            .slots = {
                bind::slot<manager_new>(Py_tp_new),
                bind::slot<bind::thread_bound_dealloc<ManagerObject, &ManagerObject::owner>>(Py_tp_dealloc),
                bind::traverse_slot<ManagerObject, visit_manager>(),
                bind::clear_slot<ManagerObject, clear_manager>(),
                bind::slot<manager_str>(Py_tp_str),
                bind::slot<manager_repr>(Py_tp_repr),
                {Py_tp_methods, manager_methods},
            },
        };
    });
}

}  // namespace py
