// orvane._core.transformations.MaxBias: the record of MaxBiasAnalysis.
#include "python/bind/convert.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/analysis_records.hpp"

namespace py {
namespace {

using orvane::MaxBias;

PyObject* max_bias_get_val(PyObject* self, void*) { return PyFloat_FromDouble(bind::unbox<MaxBias>(self).val); }

// Takes the text from the native record_text, so the Python repr follows any change to the native
// record's text without an edit here.
PyObject* max_bias_repr(PyObject* self) { return bind::to_str(orvane::record_text(bind::unbox<MaxBias>(self))); }

PyGetSetDef max_bias_getset[] = {
    bind::getter<max_bias_get_val>("val", nullptr),
    {},
};

}  // namespace

// The size and the deallocator must both name the same boxed type: the first reserves room for the
// record, the second destroys it. With no constructor open to Python, a MaxBias object gets its
// value from new_max_bias.
PyTypeObject* max_bias_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.transformations.MaxBias",
            .doc = "",
            .basicsize = sizeof(bind::Box<MaxBias>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<MaxBias>>(Py_tp_dealloc),
                {Py_tp_getset, max_bias_getset},
                bind::slot<max_bias_repr>(Py_tp_repr),
            },
        };
    });
}

PyObject* new_max_bias(const MaxBias& r) { return bind::new_instance<MaxBias, max_bias_class>(r); }

}  // namespace py
