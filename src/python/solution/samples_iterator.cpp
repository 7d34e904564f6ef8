// orvane._core.SamplesIterator: the rows of a solution as Sample views.
#include <utility>

#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/solution/row_iterator.hpp"

namespace py {
namespace {

PyObject* sample_view(orvane::SolutionHandle handle, std::uint64_t row) {
    return new_sample(PySample(std::move(handle), row));
}

PyObject* iter(PyObject* self) { return Py_NewRef(self); }

PyObject* next(PyObject* self) { return next_row<sample_view>(bind::unbox<PyRowIterator>(self)); }

constexpr char samples_iterator_doc[] =
    "An iterator over a solution's samples.\n\n"
    "Note: ``solution.samples`` is automatically converted into a ``SamplesIterator``.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Solution\n"
    ">>> solution = ...\n"
    ">>> for sample in solution.samples:\n"
    "...     print(sample)";

}  // namespace

PyTypeObject* samples_iterator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.SamplesIterator",
            .doc = samples_iterator_doc,
            .basicsize = sizeof(bind::Box<PyRowIterator>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<PyRowIterator>>(Py_tp_dealloc),
                bind::slot<iter>(Py_tp_iter),
                bind::slot<next>(Py_tp_iternext),
            },
        };
    });
}

PyObject* new_samples_iterator(orvane::SolutionHandle handle) {
    return bind::new_instance<PyRowIterator, samples_iterator_class>(PyRowIterator{std::move(handle), 0});
}

}  // namespace py
