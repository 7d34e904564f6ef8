// orvane._core.transformations.IR: the transformed model, the analysis cache
// and the execution log of a run. Every getter makes a fresh result.
#include "python/transformations/ir.hpp"

#include <utility>

#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/model/model.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/analysis_cache.hpp"
#include "python/transformations/analysis_value.hpp"
#include "python/transformations/log_element.hpp"

namespace py {
namespace {

using orvane::IR;

IR& ir_value(PyObject* self) { return bind::unbox<IR>(self); }

// A copy of the model on the same environment, with new empty metadata.
PyObject* ir_get_model(PyObject* self, void*) {
    return bind::guarded([&] { return new_model(ir_value(self).model.clone()); });
}

PyObject* ir_get_cache(PyObject* self, void*) {
    // The cache object is made from the IR's cache on each read, so two reads give two distinct
    // Python objects.
    return bind::guarded([&] { return new_analysis_cache(ir_value(self).cache); });
}

PyObject* ir_get_execution_log(PyObject* self, void*) {
    // The return type is spelled out because the body returns both nullptr and a PyObject*, from
    // which a lambda cannot deduce one type.
    return bind::guarded([&]() -> PyObject* {
        const auto& log = ir_value(self).execution_log;
        bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(log.size())));
        // PyList_New leaves the slots null until they are filled, so the list must not reach
        // Python code before the loop ends.
        if (!list) return nullptr;
        for (std::size_t i = 0; i < log.size(); ++i) {
            PyObject* entry = new_log_element(log[i]);
            // The Ref drops the list with the entries stored so far; freeing a list copes with
            // slots that are still null.
            if (entry == nullptr) return nullptr;
            // The macro steals the reference to entry, so entry is held as a plain pointer and not
            // released here.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), entry);
        }
        return list.release();
    });
}

// An IR holds Python objects through its analysis cache.
int ir_visit(const IR& ir, visitproc visit, void* arg) noexcept { return traverse_cache(ir.cache, visit, arg); }
// The empty cache is put in place first, and the old contents are dropped at the end of the
// function. Dropping them can run Python code that reaches this IR again, and it then finds a
// valid empty cache instead of one being torn down. The model and the log stay.
void ir_clear(IR& ir) noexcept {
    orvane::AnalysisCache dropped = std::exchange(ir.cache, orvane::AnalysisCache{});
}

PyGetSetDef ir_getset[] = {
    bind::getter<ir_get_model>("model", nullptr),
    bind::getter<ir_get_cache>("cache", nullptr),
    bind::getter<ir_get_execution_log>("execution_log", nullptr),
    {},
};

}  // namespace

// Cached analysis values may refer back to the IR object that holds them. The traverse slot shows
// such a cycle to the collector and the clear slot breaks it, so a new field with Python
// references must be added to both.
PyTypeObject* ir_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.transformations.IR",
            .doc = "",
            .basicsize = sizeof(bind::Box<IR>),
            .constructible = false,
            .gc = true,
            .slots = {
                bind::slot<bind::box_dealloc<IR>>(Py_tp_dealloc),
                bind::traverse_slot<IR, ir_visit>(),
                bind::clear_slot<IR, ir_clear>(),
                {Py_tp_getset, ir_getset},
            },
        };
    });
}

// Takes the IR by value and moves it into the object, so a caller that moves its own in avoids
// copying the model, cache and log.
PyObject* new_ir(IR ir) { return bind::new_instance<IR, ir_class>(std::move(ir)); }

// The pointer is borrowed and ends with the object; a nullptr only reports another class.
const IR* ir_of(PyObject* o) { return bind::value_if_instance<IR, ir_class>(o); }

}  // namespace py
