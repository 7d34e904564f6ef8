// orvane._core.SamplesIterator: the rows of a solution as Sample views.
#include <utility>

#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/module/classes.hpp"
#include "python/solution/row_iterator.hpp"

namespace py {
namespace {

// Builds the iterator that yields the rows of a solution as Sample views. The shared row iterator
// is given a function that turns a handle and a row number into an object. A new iterator starts
// at row 0 and holds its own position, so two loops over one solution do not disturb each other.
PyObject* sample_view(orvane::SolutionHandle handle, std::uint64_t row) {
    return new_sample(PySample(std::move(handle), row));
}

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
    return bind::class_once(
        [] { return row_iterator_spec<sample_view>("orvane._core.SamplesIterator", samples_iterator_doc); });
}

PyObject* new_samples_iterator(orvane::SolutionHandle handle) {
    return bind::new_instance<PyRowIterator, samples_iterator_class>(PyRowIterator{std::move(handle), 0});
}

}  // namespace py
