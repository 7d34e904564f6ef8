// The step shared by ResultIterator and SamplesIterator.
#pragma once

#include "python/bind/guard.hpp"
#include "python/solution/solution_objects.hpp"

namespace py {

/// The next row as make(handle, row), or the end of iteration (nullptr, no
/// error set). The position moves on at every call, also past the end; a
/// busy lock raises and leaves it.
template <PyObject* (*Make)(orvane::SolutionHandle, std::uint64_t)>
PyObject* next_row(PyRowIterator& it) {
    return bind::guarded([&]() -> PyObject* {
        const bool has_row = it.position < it.handle.read()->n_samples;
        const std::uint64_t row = it.position++;
        if (!has_row) return nullptr;
        return Make(it.handle, row);
    });
}

}  // namespace py
