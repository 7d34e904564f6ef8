// ChangeSensePass: the built-in pass that brings a model to a sense. An
// object holds the pass itself; a pass list holds a copy of it.
#include <string>

#include "core/text/debug_string.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/model/sense.hpp"
#include "python/module/classes.hpp"
#include "python/transformations/builtin_passes.hpp"

namespace py {
namespace {

using orvane::ChangeSensePass;

const ChangeSensePass& pass_of(PyObject* self) { return bind::unbox<ChangeSensePass>(self); }

// Runs from parsing to reading the sense to making the object, so a refused argument returns
// before anything is allocated.
PyObject* change_sense_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    static const bind::Params<1> params{"ChangeSensePass", {"sense"}, 1};
    bind::Args<1> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    // The starting value is a mere placeholder: arg_sense fills it in, and when that fails the
    // function returns before the value is used.
    orvane::Sense sense{};
    // Unlike the vtype argument of BinarySpinPass, no error is raised here: arg_sense is given the
    // parameter name and reports the failure itself.
    if (!arg_sense(a[0], "sense", sense)) return nullptr;
    return bind::guarded([&] { return bind::box_new<ChangeSensePass>(tp, sense); });
}

PyObject* change_sense_get_sense(PyObject* self, void*) {
    return bind::guarded([&] { return new_sense(pass_of(self).sense()); });
}

PyObject* change_sense_get_name(PyObject* self, void*) {
    return bind::guarded([&] { return bind::to_str(pass_of(self).name()); });
}

// requires and invalidates: no names.
PyObject* change_sense_get_no_names(PyObject*, void*) {
    // The list is new on each call and belongs to the caller, so the two attributes that use this
    // getter never share a list object.
    return bind::guarded([] { return PyList_New(0); });
}

PyObject* change_sense_repr(PyObject* self) {
    return bind::guarded([&] {
        const ChangeSensePass& pass = pass_of(self);
        // The sense goes in as its bare name and the pass name in debug form. Both are read
        // through the pass's accessors, so the text follows the same values as the sense and name
        // attributes.
        std::string text = "ChangeSensePass(sense=";
        text += orvane::sense_name(pass.sense());
        text += ", name=";
        orvane::text::append_debug_string(text, pass.name());
        text += ')';
        return bind::to_str(text);
    });
}

// The empty entry must stay last, since it is what stops CPython's walk over the table.
PyGetSetDef change_sense_getset[] = {
    bind::getter<change_sense_get_sense>("sense", nullptr),
    bind::getter<change_sense_get_name>("name", nullptr),
    bind::getter<change_sense_get_no_names>("requires", nullptr),
    bind::getter<change_sense_get_no_names>("invalidates", nullptr),
    {},
};

}  // namespace

// The spec runs through class_once, so later calls get the same type object; change_sense_pass_of
// relies on this when it tests an object against the class.
PyTypeObject* change_sense_pass_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "ChangeSensePass",
            .doc = "ChangeSensePass(sense)\n--\n\n",
            .basicsize = sizeof(bind::Box<ChangeSensePass>),
            .slots = {
                bind::slot<change_sense_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<ChangeSensePass>>(Py_tp_dealloc),
                bind::slot<change_sense_repr>(Py_tp_repr),
                {Py_tp_getset, change_sense_getset},
            },
        };
    });
}

// The pointer is borrowed from the object and does not keep it alive. A nullptr means another
// class and lets a caller go on to try the next kind of pass.
const ChangeSensePass* change_sense_pass_of(PyObject* o) {
    return bind::value_if_instance<ChangeSensePass, change_sense_pass_class>(o);
}

}  // namespace py
