// Rows of method, getter and slot tables, each wrapped in the binding layer's catch.
//
//   PyMethodDef methods[] = {
//       bind::fastcall<env_get_variable>("get_variable", get_variable_doc),
//       bind::noargs<env_enter>("__enter__", enter_doc),
//       {}};
//   PyGetSetDef getset[] = {bind::getter<var_get_name>("name", name_doc), {}};
//   .slots = {bind::slot<env_str>(Py_tp_str), ...}
#pragma once

#include "python/bind/guard.hpp"
#include "python/bind/python.hpp"

namespace bind {

using FastcallFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

template <FastcallFn Fn>
constexpr PyMethodDef fastcall(const char* name, const char* doc) {
    // Fn takes four arguments where PyCFunction takes two, so the pointer goes through void (*)()
    // to be stored. The flags make the interpreter call it with its real signature, so they must
    // change together with FastcallFn.
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<Fn>)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

template <FastcallFn Fn>
constexpr PyMethodDef classmethod_fastcall(const char* name, const char* doc) {
    // METH_CLASS passes the class as the first argument, even when the method is called on an
    // instance.
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<Fn>)),
            METH_FASTCALL | METH_KEYWORDS | METH_CLASS, doc};
}

/// A static method: `self` is nullptr.
template <FastcallFn Fn>
constexpr PyMethodDef staticmethod_fastcall(const char* name, const char* doc) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<Fn>)),
            METH_FASTCALL | METH_KEYWORDS | METH_STATIC, doc};
}

// Fn must accept a second parameter, which is always null under METH_NOARGS.
template <PyObject* (*Fn)(PyObject*, PyObject*)>
constexpr PyMethodDef noargs(const char* name, const char* doc) {
    return {name, entry<Fn>, METH_NOARGS, doc};
}

template <PyObject* (*Fn)(PyObject*, void*)>
constexpr PyGetSetDef getter(const char* name, const char* doc) {
    // The null setter makes the attribute read-only: assigning to it raises AttributeError.
    return {name, entry<Fn>, nullptr, doc, nullptr};
}

// Set receives a null value when the attribute is deleted and returns 0, or -1 with an error set.
template <PyObject* (*Get)(PyObject*, void*), int (*Set)(PyObject*, PyObject*, void*)>
constexpr PyGetSetDef getset(const char* name, const char* doc) {
    return {name, entry<Get>, entry<Set>, doc, nullptr};
}

// The cast erases the signature of Fn, so nothing checks that it fits the slot named by id.
template <auto Fn>
PyType_Slot slot(int id) {
    return {id, reinterpret_cast<void*>(entry<Fn>)};
}

}  // namespace bind
