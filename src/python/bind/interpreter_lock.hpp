// The interpreter lock taken around core code that calls back into Python,
// and given up around core code that touches no Python object.
//
//   {
//       bind::InterpreterLock gil;   // re-entrant: the caller may hold it already
//       ...                          // calls into Python
//   }                                // given back on every exit path
//   {
//       bind::InterpreterUnlock released;  // the caller holds it
//       ...                                // no Python object touched
//   }                                      // taken back on every exit path
#pragma once

#include "python/bind/python.hpp"

namespace bind {

class InterpreterLock {
public:
    InterpreterLock() noexcept : state_(PyGILState_Ensure()) {}
    ~InterpreterLock() { PyGILState_Release(state_); }
    InterpreterLock(const InterpreterLock&) = delete;
    InterpreterLock& operator=(const InterpreterLock&) = delete;

private:
    PyGILState_STATE state_;
};

/// The interpreter lock given up around core code that touches no Python
/// object (reading a file), so that other threads run meanwhile; taken back
/// on every exit path, an exception's included.
class InterpreterUnlock {
public:
    InterpreterUnlock() noexcept : state_(PyEval_SaveThread()) {}
    ~InterpreterUnlock() { PyEval_RestoreThread(state_); }
    InterpreterUnlock(const InterpreterUnlock&) = delete;
    InterpreterUnlock& operator=(const InterpreterUnlock&) = delete;

private:
    PyThreadState* state_;
};

}  // namespace bind
