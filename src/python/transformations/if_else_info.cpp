// orvane._core.transformations.IfElseInfo: the record of an if/else pass.
// No module holds the class; it is made when first needed.
#include "python/bind/convert.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/analysis_records.hpp"

namespace py {
namespace {

using orvane::IfElseInfo;

// Turns the stored flag into a Python bool, so the attribute shows the outcome of the condition
// and never calls it again.
PyObject* if_else_info_get_fulfilled_condition(PyObject* self, void*) {
    return bind::boolean(bind::unbox<IfElseInfo>(self).fulfilled_condition);
}

PyObject* if_else_info_repr(PyObject* self) {
    return bind::to_str(orvane::record_text(bind::unbox<IfElseInfo>(self)));
}

// The empty entry closes the table; a getter placed after it would not be seen by CPython.
PyGetSetDef if_else_info_getset[] = {
    bind::getter<if_else_info_get_fulfilled_condition>("fulfilled_condition", nullptr),
    {},
};

}  // namespace

// Callers must go through this function rather than keep a type of their own, as class_once makes
// the type on the first call and hands out the same one later.
PyTypeObject* if_else_info_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.transformations.IfElseInfo",
            .doc = "",
            .basicsize = sizeof(bind::Box<IfElseInfo>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<IfElseInfo>>(Py_tp_dealloc),
                {Py_tp_getset, if_else_info_getset},
                bind::slot<if_else_info_repr>(Py_tp_repr),
            },
        };
    });
}

// The class function is a template argument, so making the first record also makes the class, and
// no earlier set-up call is needed.
PyObject* new_if_else_info(const IfElseInfo& r) { return bind::new_instance<IfElseInfo, if_else_info_class>(r); }

}  // namespace py
