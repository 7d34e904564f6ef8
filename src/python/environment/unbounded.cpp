// orvane._core.Unbounded: the marker of a missing bound. The class itself is
// what callers pass; instances exist only as what a getter returns.
#include "python/bind/args.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/environment/bounds.hpp"
#include "python/environment/env_errors.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

// Defines a class with an empty payload whose constructor ends in an error for every call, so
// Python code can use the class object but cannot make an instance. new_unbounded builds an
// instance from C++ without going through unbounded_new.
struct UnboundedMarker {};

// Arguments are parsed first, so Unbounded(1) gets the argument error, while a well-formed
// Unbounded() gets the error that the class cannot be instantiated.
PyObject* unbounded_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    static const bind::Params<0> params{"Unbounded", {}};
    bind::Args<0> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    return bind::guarded([]() -> PyObject* { return raise(orvane::env_error::unbounded_not_instantiable()); });
}

// Fills both the str and the repr slot, so an instance prints like the bare class name, without
// parentheses.
PyObject* unbounded_str(PyObject*) {
    return bind::guarded([] { return PyUnicode_FromString("Unbounded"); });
}

}  // namespace

PyTypeObject* unbounded_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.Unbounded",
            .doc = "Unbounded()\n--\n\n",
            .basicsize = sizeof(bind::Box<UnboundedMarker>),
            .slots = {
                bind::slot<unbounded_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<UnboundedMarker>>(Py_tp_dealloc),
                bind::slot<unbounded_str>(Py_tp_str),
                bind::slot<unbounded_str>(Py_tp_repr),
            },
        };
    });
}

PyObject* new_unbounded() {
    return bind::new_instance<UnboundedMarker, unbounded_class>();
}

}  // namespace py
