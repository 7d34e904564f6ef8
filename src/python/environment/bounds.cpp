// orvane._core.Bounds, and the conversions of one bound.
#include "python/environment/bounds.hpp"

#include <string>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/raise.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"

namespace py {
namespace {

using orvane::Bound;
using orvane::LazyBounds;

// ---------------------------------------------------------------------------
// Bounds

PyObject* bounds_new(PyTypeObject* tp, PyObject* args, PyObject* kwargs) {
    // No required count is given, so both sides may be left out and their slots in a are then
    // null.
    static const bind::Params<2> params{"Bounds", {"lower", "upper"}};
    bind::Args<2> a;
    if (!params.parse_call(args, kwargs, a)) return nullptr;
    // A side that is left out is never touched below and ends up like one passed as None:
    // Bounds(upper=10) has an empty lower and the value 10.0 as upper.
    LazyBounds b;
    if (a[0] != nullptr && !extract_bound(a[0], "lower", b.lower)) return nullptr;
    if (a[1] != nullptr && !extract_bound(a[1], "upper", b.upper)) return nullptr;
    return bind::guarded([&] { return bind::box_new<LazyBounds>(tp, b); });
}

// The reference leads into the Python object, so it must not outlive self.
const LazyBounds& payload(PyObject* self) { return bind::unbox<LazyBounds>(self); }

constexpr char lower_doc[] = "The lower bound.";
// Shows the side as it was given: an empty one reads as None, not as the default that a variable
// type would put in its place.
PyObject* bounds_get_lower(PyObject* self, void*) {
    return bind::guarded([&] { return bound_to_python(payload(self).lower); });
}

constexpr char upper_doc[] = "The upper bound.";
PyObject* bounds_get_upper(PyObject* self, void*) {
    return bind::guarded([&] { return bound_to_python(payload(self).upper); });
}

PyObject* bounds_str(PyObject* self) {
    return bind::guarded([&] {
        std::string text;
        orvane::append_lazy_bounds_display(text, payload(self));
        return bind::to_str(text);
    });
}

PyObject* bounds_repr(PyObject* self) {
    return bind::guarded([&] {
        std::string text;
        orvane::append_lazy_bounds_debug(text, payload(self));
        return bind::to_str(text);
    });
}

constexpr char bounds_doc[] =
    "Bounds(lower=..., upper=...)\n--\n\n"
    "Represents bounds for a variable (only supported for real and integer variables).\n\n"
    "Parameters\n"
    "----------\n"
    "lower : float, None or Unbounded\n"
    "    The lower bound. None keeps the default of the variable type (0),\n"
    "    `Unbounded` removes the bound.\n"
    "upper : float, None or Unbounded\n"
    "    The upper bound. None keeps the default of the variable type\n"
    "    (unbounded), `Unbounded` removes the bound.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Bounds, Unbounded, Variable, Vtype, Environment\n"
    ">>> with Environment():\n"
    "...     r = Variable(\"r\", Vtype.Real, Bounds(-1.0, 1.0))\n"
    "...     i = Variable(\"i\", Vtype.Integer, Bounds(lower=Unbounded, upper=10))\n";

// The empty last row ends the table for CPython.
PyGetSetDef bounds_getset[] = {
    bind::getter<bounds_get_lower>("lower", lower_doc),
    bind::getter<bounds_get_upper>("upper", upper_doc),
    {},
};

}  // namespace

PyTypeObject* bounds_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.Bounds",
            .doc = bounds_doc,
            .basicsize = sizeof(bind::Box<LazyBounds>),
            .slots = {
                bind::slot<bounds_new>(Py_tp_new),
                bind::slot<bind::box_dealloc<LazyBounds>>(Py_tp_dealloc),
                {Py_tp_getset, bounds_getset},
                bind::slot<bounds_str>(Py_tp_str),
                bind::slot<bounds_repr>(Py_tp_repr),
            },
        };
    });
}

PyObject* new_bounds(const LazyBounds& b) {
    return bind::new_instance<LazyBounds, bounds_class>(b);
}

// Returns a copy, so the result stays usable after o is gone. An empty result leaves no Python
// error set, even when the class could not be made.
std::optional<LazyBounds> bounds_of_object(PyObject* o) {
    PyTypeObject* cls = bounds_class();
    if (cls == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    if (!bind::is_instance(o, cls)) return std::nullopt;
    return payload(o);
}

// Tries the accepted forms in turn: the Unbounded class, None, a number, an Unbounded instance.
// out is written only on success.
bool extract_bound(PyObject* o, const char* name, std::optional<Bound>& out) {
    PyTypeObject* marker = unbounded_class();
    if (marker == nullptr) return false;
    // The class itself needs this identity test, as it is not an instance of itself and the
    // instance test further down would miss it.
    if (o == reinterpret_cast<PyObject*>(marker)) {
        out = Bound::unbounded();
        return true;
    }
    // None has to be caught before the number conversion, which would reject it with a TypeError.
    if (o == Py_None) {
        out.reset();
        return true;
    }
    const double v = PyFloat_AsDouble(o);
    // PyFloat_AsDouble returns -1.0 on failure, but -1.0 is also a proper bound. For Bounds(-1.0,
    // 1.0) no error is set, so the value is accepted.
    if (!(v == -1.0 && PyErr_Occurred())) {
        out = Bound::some(v);
        return true;
    }
    // Takes the exception out of the interpreter, so that the calls below run with none pending,
    // and keeps it for use as the cause.
    bind::Ref failure = bind::Ref::steal(PyErr_GetRaisedException());
    if (bind::must_propagate(failure.get())) {
        // Puts the exception back unchanged. PyErr_SetRaisedException takes over the reference,
        // hence release() and not get().
        PyErr_SetRaisedException(failure.release());
        return false;
    }
    // An instance gets this far because it did not convert to a number. The saved conversion error
    // is then dropped with failure.
    if (bind::is_instance(o, marker)) {
        out = Bound::unbounded();
        return true;
    }
    bind::fail_arg(name, "Expected float, None, or 'Unbounded'");
    // Has to follow fail_arg, since the cause is attached to the exception raised there. The
    // traceback then shows the conversion error too.
    bind::set_cause(failure.get());
    return false;
}

// The reverse of extract_bound. An unbounded side comes back as an instance and not as the class,
// but extract_bound takes both, so a value read from one Bounds can be passed to another.
PyObject* bound_to_python(const std::optional<Bound>& b) {
    if (!b) return bind::none();
    if (b->is_some()) return PyFloat_FromDouble(b->raw());
    return new_unbounded();
}

}  // namespace py
