// Python IfElsePass objects: what the class and the pass union share.
#pragma once

#include "python/bind/python.hpp"
#include "transformations/if_else_pass.hpp"

namespace py {

/// The pass of an IfElsePass object, after the thread check (a fatal error
/// on another thread than the one that made it).
const orvane::IfElsePass& if_else_pass_of(PyObject* o);
/// A new IfElsePass object holding a copy of `pass`, bound to the calling
/// thread; nullptr with the error set on failure.
PyObject* new_if_else_pass(const orvane::IfElsePass& pass);

}  // namespace py
