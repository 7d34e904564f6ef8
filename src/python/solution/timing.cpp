// orvane._core.Timing: the start, end and QPU time of one run. Each object
// holds its own copy; only `qpu` changes after it was made.
#include "python/solution/timing.hpp"

#include <optional>
#include <string>

#include "core/solution/timing_text.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/datetime.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/solution/solution_errors.hpp"

namespace py {
namespace {

using orvane::Timing;

// The reference is mutable and points into the object, so set_qpu and add_qpu change the stored
// value in place. It is valid only while self is alive.
Timing& value_of(PyObject* self) { return bind::unbox<Timing>(self); }

/// A time as a datetime in UTC: the epoch plus days, seconds and microseconds.
PyObject* as_datetime(orvane::WallTime t) {
    // The time since the epoch is split the way a timedelta stores it: 90061.5 seconds become 1
    // day, 3661 seconds and 500000 microseconds.
    const auto parts = orvane::timedelta_parts(t);
    // The split can fail, and then no datetime is made; the start and end getters both pass this
    // error on.
    if (!parts) return raise(parts.error());
    return bind::new_utc_datetime_after_epoch(parts->days, parts->seconds, parts->microseconds);
}

constexpr char start_doc[] =
    "The starting time of the algorithm.\n\n"
    "Returns\n-------\ndatetime.datetime\n    The start, in UTC.";
PyObject* timing_get_start(PyObject* self, void*) {
    // Each read builds a new datetime from the stored time, so Python code never holds a reference
    // into the Timing.
    return bind::guarded([&] { return as_datetime(value_of(self).start); });
}

constexpr char end_doc[] =
    "The end, or finishing, time of the algorithm.\n\n"
    "Returns\n-------\ndatetime.datetime\n    The end, in UTC.";
PyObject* timing_get_end(PyObject* self, void*) {
    return bind::guarded([&] { return as_datetime(value_of(self).end); });
}

constexpr char total_doc[] =
    "The difference of the end and start time.\n\n"
    "Returns\n-------\ndatetime.timedelta\n    The duration of the run (below a microsecond dropped).\n\n"
    "Raises\n------\nRuntimeError\n    If the end lies before the start (the wall clock was set back).";
PyObject* timing_get_total(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        // There are two separate ways to fail: the subtraction, when the end lies before the
        // start, and then the split of the difference into timedelta parts.
        const auto total = value_of(self).total();
        if (!total) return raise(total.error());
        const auto parts = orvane::timedelta_parts(*total);
        if (!parts) return raise(parts.error());
        // A timedelta has no unit below the microsecond. A run of 1500 nanoseconds gives 1
        // microsecond here, while total_seconds gives 0.0000015.
        return bind::new_timedelta(parts->days, parts->seconds, parts->microseconds);
    });
}

constexpr char total_seconds_doc[] =
    "The total time in seconds an algorithm needed to run.\n\n"
    "Returns\n-------\nfloat\n    The duration in seconds, nanoseconds included.\n\n"
    "Raises\n------\nRuntimeError\n    If the end lies before the start (the wall clock was set back).";
PyObject* timing_get_total_seconds(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        // This takes its own path to a double instead of going through the timedelta parts, which
        // is why the nanoseconds are kept.
        const auto seconds = value_of(self).total_seconds();
        if (!seconds) return raise(seconds.error());
        return PyFloat_FromDouble(*seconds);
    });
}

constexpr char qpu_doc[] =
    "The qpu usage time of the algorithm this timing object was created for.\n\n"
    "Returns\n-------\nfloat or None\n    The QPU time the caller reported, or None when none was.\n\n"
    "Raises\n------\nValueError\n    On assignment, if the time is negative; the old value stays.";
PyObject* timing_get_qpu(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        const std::optional<double> qpu = value_of(self).qpu;
        // A reported QPU time of 0.0 is a present value and comes back as 0.0; None stands only
        // for no value.
        if (!qpu) return bind::none();
        return PyFloat_FromDouble(*qpu);
    });
}

int timing_set_qpu(PyObject* self, PyObject* value, void*) {
    // CPython calls a setter with a null value for del timing.qpu. Deletion is refused; assigning
    // None is the way to remove the QPU time.
    if (value == nullptr) return bind::refuse_attribute_delete();
    // This stays empty when None is assigned, and set_qpu then receives an empty optional rather
    // than a number.
    std::optional<double> qpu;
    if (value != Py_None) {
        double x = 0.0;
        // A value that is no number fails here, before the stored time has been touched.
        if (!bind::arg_f64(value, "value", x)) return -1;
        qpu = x;
    }
    return bind::guarded([&]() -> int {
        // The check for a negative time is part of set_qpu and not of the conversion above, so its
        // error arrives as a result and has to be raised here.
        const auto set = value_of(self).set_qpu(qpu);
        // A setter reports failure with -1 and not with null, so the comma operator drops what
        // raise returns and yields -1 with the error set.
        if (!set) return raise(set.error()), -1;
        return 0;
    });
}

constexpr char add_qpu_doc[] =
    "add_qpu($self, value)\n--\n\n"
    "Add qpu usage time to the qpu usage time already present.\n\n"
    "Without a QPU time yet, the value becomes the QPU time.\n\n"
    "Parameters\n----------\nvalue : float\n    The QPU time to add.\n\n"
    "Raises\n------\nValueError\n    If the value is negative; the QPU time stays as it was.";
PyObject* timing_add_qpu(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"add_qpu", {"value"}, 1};
    bind::Args<1> a;
    double value = 0.0;
    // The order of the two tests matters: a[0] holds an argument only once parse has succeeded,
    // and it is then present because the parameter is required.
    if (!params.parse(args, nargs, kwnames, a) || !bind::arg_f64(a[0], "value", value)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // If qpu is None, add_qpu(0.25) makes it 0.25, and a second such call makes it 0.5.
        const auto added = value_of(self).add_qpu(value);
        if (!added) return raise(added.error());
        return bind::none();
    });
}

PyObject* timing_repr(PyObject* self) {
    return bind::guarded([&]() -> PyObject* {
        const auto text = orvane::timing_repr(value_of(self));
        if (!text) return raise(text.error());
        return bind::to_str(*text);
    });
}

constexpr char timing_doc[] =
    "The object that holds information about an algorithm's runtime.\n\n"
    "A Timing holds the wall-clock times at which a run started and ended, and\n"
    "optionally the QPU time that the caller reports for it. It can only be\n"
    "constructed through a `Timer`; `qpu` can only be set after construction.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Timer\n"
    ">>> timer = Timer.start()\n"
    ">>> ...  # run the algorithm\n"
    ">>> timing = timer.stop()\n"
    ">>> timing.qpu = 0.25\n"
    ">>> timing.total_seconds\n";

PyMethodDef timing_methods[] = {
    bind::fastcall<timing_add_qpu>("add_qpu", add_qpu_doc),
    {},
};

// Only qpu has a setter. Assigning to one of the other four attributes raises AttributeError, so
// the times of a run stay as they were measured.
PyGetSetDef timing_getset[] = {
    bind::getter<timing_get_start>("start", start_doc),
    bind::getter<timing_get_end>("end", end_doc),
    bind::getter<timing_get_total>("total", total_doc),
    bind::getter<timing_get_total_seconds>("total_seconds", total_seconds_doc),
    bind::getset<timing_get_qpu, timing_set_qpu>("qpu", qpu_doc),
    {},
};

}  // namespace

PyTypeObject* timing_class() {
    return bind::class_once([] {
        // Calling the class from Python is not possible, so objects come from new_timing. As with
        // the timer, the Box type of the size and of the deallocator must agree.
        return bind::ClassSpec{
            .name = "orvane._core.Timing",
            .doc = timing_doc,
            .basicsize = sizeof(bind::Box<Timing>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<Timing>>(Py_tp_dealloc),
                {Py_tp_methods, timing_methods},
                {Py_tp_getset, timing_getset},
                bind::slot<timing_repr>(Py_tp_repr),
            },
        };
    });
}

// The object gets a copy of t, so the caller may change or drop its own value afterwards.
PyObject* new_timing(const Timing& t) { return bind::new_instance<Timing, timing_class>(t); }

// The pointer leads into the object and is not owned by the caller: it must not outlive o, and
// writing through it changes what Python sees.
Timing* timing_of(PyObject* o) { return bind::value_if_instance<Timing, timing_class>(o); }

bool arg_opt_timing(PyObject* o, const char* name, std::optional<Timing>& out) {
    // Clearing first means that a failed call leaves the output empty and not with a value from an
    // earlier use.
    out.reset();
    // A null pointer stands for an omitted argument. It is treated like None: the call succeeds
    // and the output stays empty.
    if (o == nullptr || o == Py_None) return true;
    const Timing* t = timing_of(o);
    if (t == nullptr) return bind::fail_arg_type(name, o, "Timing");
    // The value is copied, so later changes to qpu on the Python object do not reach the caller.
    out = *t;
    return true;
}

}  // namespace py
