// orvane._core.ResultIterator: the rows of a solution as ResultView objects.
#include <utility>

#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/solution/row_iterator.hpp"

namespace py {
namespace {

PyObject* iter(PyObject* self) { return Py_NewRef(self); }

PyObject* next(PyObject* self) { return next_row<new_result_view>(bind::unbox<PyRowIterator>(self)); }

constexpr char result_iterator_doc[] =
    "An iterator over a solution's results.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Solution\n"
    ">>> solution = ...\n"
    ">>> for result in solution.results:\n"
    "...     print(result.sample, result.obj_value)";

}  // namespace

PyTypeObject* result_iterator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.ResultIterator",
            .doc = result_iterator_doc,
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

PyObject* new_result_iterator(orvane::SolutionHandle handle) {
    return bind::new_instance<PyRowIterator, result_iterator_class>(PyRowIterator{std::move(handle), 0});
}

}  // namespace py
