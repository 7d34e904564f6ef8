// orvane._core.transformations.BinarySpinInfo: the record of BinarySpinPass.
#include "python/bind/convert.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/environment/vtype.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/analysis_records.hpp"

namespace py {
namespace {

using orvane::BinarySpinInfo;

// The getset and repr slots hand in a self that CPython has already matched to the class, so the
// record is read without a further check of the type here.
const BinarySpinInfo& info_of(PyObject* self) { return bind::unbox<BinarySpinInfo>(self); }

PyObject* binary_spin_info_get_map(PyObject* self, void*) {
    // The dict is built anew on each read, so a caller that changes it leaves the record as it
    // was.
    bind::Ref dict = bind::Ref::steal(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [old_name, new_name] : info_of(self).map) {
        bind::Ref key = bind::Ref::steal(bind::to_str(old_name));
        bind::Ref value = bind::Ref::steal(bind::to_str(new_name));
        // PyDict_SetItem takes references of its own, so both Refs still drop theirs at the end of
        // each round. On a failure the Python error stays set and the Ref drops the partly filled
        // dict.
        if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    // Gives the one reference to the caller; without the release the Ref would free the dict on
    // return.
    return dict.release();
}

PyObject* binary_spin_info_get_old_vtype(PyObject* self, void*) { return new_vtype(info_of(self).old_vtype); }

PyObject* binary_spin_info_get_new_vtype(PyObject* self, void*) { return new_vtype(info_of(self).new_vtype); }

PyObject* binary_spin_info_repr(PyObject* self) { return bind::to_str(orvane::record_text(info_of(self))); }

// CPython reads the table up to the entry with a null name, so new getters go before the empty
// one.
PyGetSetDef binary_spin_info_getset[] = {
    bind::getter<binary_spin_info_get_map>("map", nullptr),
    bind::getter<binary_spin_info_get_old_vtype>("old_vtype", nullptr),
    bind::getter<binary_spin_info_get_new_vtype>("new_vtype", nullptr),
    {},
};

}  // namespace

// The size, the dealloc slot and the unbox calls must all name the same boxed type, because the
// getters read the object's memory as that type. With construction from Python switched off,
// objects come from new_binary_spin_info.
PyTypeObject* binary_spin_info_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.transformations.BinarySpinInfo",
            .doc = "",
            .basicsize = sizeof(bind::Box<BinarySpinInfo>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<BinarySpinInfo>>(Py_tp_dealloc),
                {Py_tp_getset, binary_spin_info_getset},
                bind::slot<binary_spin_info_repr>(Py_tp_repr),
            },
        };
    });
}

PyObject* new_binary_spin_info(const BinarySpinInfo& r) {
    return bind::new_instance<BinarySpinInfo, binary_spin_info_class>(r);
}

}  // namespace py
