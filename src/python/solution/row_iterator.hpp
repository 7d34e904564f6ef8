// What ResultIterator and SamplesIterator share: the step and the class.
#pragma once

#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/solution/solution_objects.hpp"

namespace py {

/// The next row as make(handle, row), or the end of iteration (nullptr, no
/// error set). The position moves on at every call, also past the end; a
/// busy lock raises and leaves it.
template <PyObject* (*Make)(orvane::SolutionHandle, std::uint64_t)>
PyObject* next_row(PyObject* self) {
    PyRowIterator& it = bind::unbox<PyRowIterator>(self);
    return bind::guarded([&]() -> PyObject* {
        const bool has_row = it.position < it.handle.read()->n_samples;
        const std::uint64_t row = it.position++;
        if (!has_row) return nullptr;
        return Make(it.handle, row);
    });
}

/// The ClassSpec of a row iterator class without a constructor whose items are
/// Make(handle, row).
template <PyObject* (*Make)(orvane::SolutionHandle, std::uint64_t)>
bind::ClassSpec row_iterator_spec(const char* name, const char* doc) {
    return bind::ClassSpec{
        .name = name,
        .doc = doc,
        .basicsize = sizeof(bind::Box<PyRowIterator>),
        .constructible = false,
        .slots = {
            bind::slot<bind::box_dealloc<PyRowIterator>>(Py_tp_dealloc),
            bind::slot<bind::iter_self>(Py_tp_iter),
            bind::slot<next_row<Make>>(Py_tp_iternext),
        },
    };
}

}  // namespace py
