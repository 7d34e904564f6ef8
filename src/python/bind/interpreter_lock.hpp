// The interpreter lock taken around core code that calls back into Python.
//
//   {
//       bind::InterpreterLock gil;   // re-entrant: the caller may hold it already
//       ...                          // calls into Python
//   }                                // given back on every exit path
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

}  // namespace bind
