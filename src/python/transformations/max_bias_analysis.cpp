// MaxBiasAnalysis: the built-in pass that measures the largest objective
// coefficient into the cache under "max-bias". It has no settings.
#include <string>

#include "core/text/debug_string.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "transformations/max_bias_analysis.hpp"

namespace py {
namespace {

using orvane::MaxBiasAnalysis;

// Declares no parameters, so any argument makes the parse fail and return null with the error set,
// before an object is allocated. The box is made for tp, the type being instantiated.
PyObject* max_bias_analysis_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<0> params{"MaxBiasAnalysis", {}, 0};
    bind::Args<0> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    return bind::guarded([&] { return bind::box_new<MaxBiasAnalysis>(tp); });
}

PyObject* max_bias_analysis_get_name(PyObject* self, void*) {
    return bind::guarded([&] { return bind::to_str(bind::unbox<MaxBiasAnalysis>(self).name()); });
}

// Builds a new empty list on each read, so a caller that changes the result does not affect later
// reads.
PyObject* max_bias_analysis_get_requires(PyObject*, void*) {
    return bind::guarded([] { return PyList_New(0); });
}

PyObject* max_bias_analysis_repr(PyObject* self) {
    return bind::guarded([&] {
        std::string text = "MaxBiasAnalysis(name=";
        // The name goes through the debug-string writer instead of being appended raw, so it
        // appears as a quoted literal inside the parentheses.
        orvane::text::append_debug_string(text, bind::unbox<MaxBiasAnalysis>(self).name());
        text += ')';
        return bind::to_str(text);
    });
}

PyGetSetDef max_bias_analysis_getset[] = {
    bind::getter<max_bias_analysis_get_name>("name", nullptr),
    bind::getter<max_bias_analysis_get_requires>("requires", nullptr),
    {},
};

}  // namespace

// Unlike its result record MaxBias, this class has a Py_tp_new slot, so Python code can create the
// pass and put it in a pass list.
PyTypeObject* max_bias_analysis_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "MaxBiasAnalysis",
            .doc = "MaxBiasAnalysis()\n--\n\n",
            .basicsize = sizeof(bind::Box<MaxBiasAnalysis>),
            .slots = {
                bind::slot<max_bias_analysis_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<MaxBiasAnalysis>>(Py_tp_dealloc),
                bind::slot<max_bias_analysis_repr>(Py_tp_repr),
                {Py_tp_getset, max_bias_analysis_getset},
            },
        };
    });
}

}  // namespace py
