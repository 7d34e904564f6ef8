// A tiny extension module built only for the tests: it drives the call guard,
// the binding layer's catch and the shared handle's poisoning directly, which
// no public member can do on demand.
#include <optional>
#include <string>

#include "core/environment/environment.hpp"
#include "core/shared_locked.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/raise.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"

namespace {

struct Counter {
    int value = 0;
};

std::optional<orvane::SharedLocked<Counter>> handle;

std::string text_arg(PyObject* o) {
    const char* s = PyUnicode_AsUTF8(o);
    return s != nullptr ? s : "";
}

PyObject* guarded_panic(PyObject*, PyObject* arg) {
    std::string text = text_arg(arg);
    return bind::guarded([&]() -> PyObject* { orvane::panic(text); });
}

PyObject* nested_guarded_panic(PyObject*, PyObject* arg) {
    std::string text = text_arg(arg);
    return bind::guarded([&] { return bind::guarded([&]() -> PyObject* { orvane::panic(text); }); });
}

PyObject* unguarded_panic(PyObject*, PyObject* arg) { orvane::panic(text_arg(arg)); }


// Removes a variable from its environment. Trusts that `var` is an
// orvane._core.Variable (same layout in both extension modules).
PyObject* remove_variable(PyObject*, PyObject* var) {
    const auto& ref = bind::unbox<orvane::VarRef>(var);
    return bind::guarded([&] {
        orvane::remove_variable(ref.env, ref.id);
        return bind::none();
    });
}

// Poisons the environment of `var` for good: a fatal error while its lock is
// held. Trusts that `var` is an orvane._core.Variable.
PyObject* poison_environment(PyObject*, PyObject* var) {
    const auto& ref = bind::unbox<orvane::VarRef>(var);
    return bind::guarded([&]() -> PyObject* {
        auto guard = ref.env.read();
        orvane::panic("poisoned on purpose");
    });
}

PyObject* reset_handle(PyObject*, PyObject*) {
    handle = orvane::SharedLocked<Counter>::make();
    return bind::none();
}

// Takes the handle's lock and, while holding it, takes it again.
PyObject* lock_twice(PyObject*, PyObject*) {
    return bind::guarded([]() -> PyObject* {
        auto outer = handle->write();
        auto inner = handle->write();
        inner->value += 1;
        return bind::none();
    });
}

// Takes the lock and fails with an ordinary Python error while holding it.
PyObject* error_while_locked(PyObject*, PyObject*) {
    return bind::guarded([]() -> PyObject* {
        auto guard = handle->write();
        guard->value += 1;
        return bind::raise(PyExc_ValueError, "ordinary failure");
    });
}

PyObject* read_handle(PyObject*, PyObject*) {
    return bind::guarded([] { return PyLong_FromLong(handle->read()->value); });
}

PyMethodDef methods[] = {
    {"guarded_panic", bind::entry<guarded_panic>, METH_O, nullptr},
    {"nested_guarded_panic", bind::entry<nested_guarded_panic>, METH_O, nullptr},
    {"unguarded_panic", bind::entry<unguarded_panic>, METH_O, nullptr},
    {"remove_variable", bind::entry<remove_variable>, METH_O, nullptr},
    {"poison_environment", bind::entry<poison_environment>, METH_O, nullptr},
    {"reset_handle", bind::entry<reset_handle>, METH_NOARGS, nullptr},
    {"lock_twice", bind::entry<lock_twice>, METH_NOARGS, nullptr},
    {"error_while_locked", bind::entry<error_while_locked>, METH_NOARGS, nullptr},
    {"read_handle", bind::entry<read_handle>, METH_NOARGS, nullptr},
    {},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_orvane_testhooks", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__orvane_testhooks() { return PyModule_Create(&module_def); }
