// orvane._core.transformations.LogElement: one timed entry of a run's log.
#include "python/transformations/log_element.hpp"

#include "python/bind/convert.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/solution/timing.hpp"
#include "python/transformations/action_type.hpp"

namespace py {
namespace {

// Holds its own copies, so a LogElement object stays readable after the log it was taken from is
// gone. new_log_element fills the fields by position, so their order here and the order of its
// initializer must change together.
struct LogEntry {
    orvane::Timing timing;
    std::string pass_name;
    orvane::ActionType kind;
};

const LogEntry& entry_of(PyObject* self) { return bind::unbox<LogEntry>(self); }

PyObject* log_element_get_pass_name(PyObject* self, void*) { return bind::to_str(entry_of(self).pass_name); }

PyObject* log_element_get_timing(PyObject* self, void*) { return new_timing(entry_of(self).timing); }

PyObject* log_element_get_kind(PyObject* self, void*) { return new_action_type(entry_of(self).kind); }

PyGetSetDef log_element_getset[] = {
    bind::getter<log_element_get_pass_name>("pass_name", nullptr),
    bind::getter<log_element_get_timing>("timing", nullptr),
    bind::getter<log_element_get_kind>("kind", nullptr),
    {},
};

}  // namespace

// Python code cannot construct a LogElement; instances are made through new_log_element, so the
// getters can rely on a filled box. The deallocator is the one for a boxed LogEntry, because the
// box holds C++ members such as the string that must be destroyed with the object.
PyTypeObject* log_element_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.transformations.LogElement",
            .doc = "",
            .basicsize = sizeof(bind::Box<LogEntry>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<LogEntry>>(Py_tp_dealloc),
                {Py_tp_getset, log_element_getset},
            },
        };
    });
}

PyObject* new_log_element(const orvane::LogElement& entry) {
    return bind::new_instance<LogEntry, log_element_class>(LogEntry{entry.timing, entry.pass_name, entry.kind});
}

}  // namespace py
