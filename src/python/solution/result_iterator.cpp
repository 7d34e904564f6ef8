// orvane._core.ResultIterator: the rows of a solution as ResultView objects.
#include <utility>

#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/module/classes.hpp"
#include "python/solution/row_iterator.hpp"

namespace py {
namespace {

// Iterates over a solution by combining the shared next_row step with new_result_view, so each
// item pairs the iterator's handle with the next row number.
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
    return bind::class_once(
        [] { return row_iterator_spec<new_result_view>("orvane._core.ResultIterator", result_iterator_doc); });
}

// Starts at row 0. The handle is moved into the iterator, which keeps its own hold on the solution
// between steps.
PyObject* new_result_iterator(orvane::SolutionHandle handle) {
    return bind::new_instance<PyRowIterator, result_iterator_class>(PyRowIterator{std::move(handle), 0});
}

}  // namespace py
