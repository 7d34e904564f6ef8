/*
 * Runs pending signal handlers in the middle of native work and reports whether that work has to
 * stop.
 */
#include "python/bind/interrupt.hpp"

#include "python/bind/guard.hpp"
#include "python/bind/python.hpp"

namespace bind {

bool stop_for_signal() noexcept {
    if (keeps_exception()) return true;
    // Handlers are Python code: they need the GIL, and would run over an error that is already
    // set.
    if (PyGILState_Check() == 0 || PyErr_Occurred() != nullptr) return false;
    if (PyErr_CheckSignals() == 0) return false;
    keep_error_for_entry();
    return true;
}

}  // namespace bind
