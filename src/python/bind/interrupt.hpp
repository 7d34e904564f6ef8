// Ctrl-C in long native work.
//
// Loops of the core that can run long ask the core's interrupt hook about
// every millisecond of their work (core/util/interrupt.hpp). The hook here
// runs the handlers of the signals that arrived meanwhile, as the interpreter
// does between two bytecodes; when one raises (KeyboardInterrupt for
// Ctrl-C), the exception is kept for the entry of the current call (guard.hpp)
// and the loop stops with its `interrupted` error. The call then returns as
// for any expected failure, its locks released and its targets unchanged,
// and its entry raises the kept exception unchanged in place of the outcome.
// An exception the call keeps already (an interrupt raised in Python code
// that it ran) stops the work too: the outcome is dropped for it anyway.
#pragma once

namespace bind {

/// The core's interrupt hook: whether the native work in progress must stop.
/// Handlers run only on the main thread and only with no error in flight.
bool stop_for_signal() noexcept;

}  // namespace bind
