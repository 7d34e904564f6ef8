// orvane._core.Timer: a stopwatch started on the real-time clock.
#include "core/solution/timing.hpp"
#include "python/bind/args.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/solution/timing.hpp"

namespace py {
namespace {

using orvane::Timer;

constexpr char start_doc[] =
    "start()\n--\n\n"
    "Create a timer that starts counting immediately.\n\n"
    "Returns\n-------\nTimer\n    A timer started at the current wall-clock time.";
// Both parameters are unused: the method is static and takes no arguments, so CPython has no self
// to pass.
PyObject* timer_start(PyObject*, PyObject*) {
    // The start time is taken before new_instance is entered, so the time spent on creating the
    // Python object counts as part of the measured run.
    return bind::guarded([] { return bind::new_instance<Timer, timer_class>(Timer::start_now()); });
}

constexpr char stop_doc[] =
    "stop($self)\n--\n\n"
    "Stop the timer, and get the resulting `Timing` object.\n\n"
    "The timer itself keeps running from its start: each call returns a new\n"
    "Timing with the same start and the current time as its end.\n\n"
    "Returns\n-------\nTiming\n    The timing from the timer's start to now, without QPU time.";
PyObject* timer_stop(PyObject* self, PyObject*) {
    // The result is copied into a new Timing that shares nothing with the timer. Setting qpu on
    // one Timing therefore leaves those from later calls alone.
    return bind::guarded([&] { return new_timing(bind::unbox<Timer>(self).stop()); });
}

constexpr char timer_doc[] =
    "Used to measure the computation time of an algorithm.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Timer\n"
    ">>> timer = Timer.start()\n"
    ">>> ...  # run the algorithm\n"
    ">>> timing = timer.stop()\n";

// As the class cannot be constructed by calling it, the static start method is the way to get a
// Timer in Python. The empty last entry ends the table, which CPython reads up to that point.
PyMethodDef timer_methods[] = {
    {"start", bind::entry<timer_start>, METH_NOARGS | METH_STATIC, start_doc},
    bind::noargs<timer_stop>("stop", stop_doc),
    {},
};

}  // namespace

PyTypeObject* timer_class() {
    return bind::class_once([] {
        // The timer value lives inside the Python object, in its Box. The size and the deallocator
        // must name the same type, or the wrong amount of memory is reserved or the wrong
        // destructor runs.
        return bind::ClassSpec{
            .name = "orvane._core.Timer",
            .doc = timer_doc,
            .basicsize = sizeof(bind::Box<Timer>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<Timer>>(Py_tp_dealloc),
                {Py_tp_methods, timer_methods},
            },
        };
    });
}

}  // namespace py
