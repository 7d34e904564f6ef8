// orvane._core.SampleIterator: the values of one sample. Over a view it reads
// the solution at each step, so columns added or removed meanwhile count.
#include <optional>
#include <utility>

#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/solution/solution_objects.hpp"

namespace py {
namespace {

/// The next value, or the end of iteration (nullptr, no error set). The
/// position moves on at every call, also past the end; a busy lock raises
/// and leaves it.
PyObject* next(PyObject* self) {
    return bind::guarded([&]() -> PyObject* {
        auto& it = bind::unbox<PySampleIterator>(self);
        const std::uint64_t position = it.position;
        const std::optional<orvane::SampleValue> value = it.sample.read([&](const orvane::SampleRef& s) {
            return position < s.value_count() ? s.get(static_cast<std::size_t>(position)) : std::nullopt;
        });
        ++it.position;
        if (!value) return nullptr;
        return value_object(*value);
    });
}

constexpr char sample_iterator_doc[] =
    "An iterator over the variable assignments of a solution's sample.\n\n"
    "Note: ``sample`` is automatically converted into a ``SampleIterator``.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Solution\n"
    ">>> solution = ...\n"
    ">>> for value in solution[0].sample:\n"
    "...     print(value)";

}  // namespace

PyTypeObject* sample_iterator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.SampleIterator",
            .doc = sample_iterator_doc,
            .basicsize = sizeof(bind::Box<PySampleIterator>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<PySampleIterator>>(Py_tp_dealloc),
                bind::slot<bind::iter_self>(Py_tp_iter),
                bind::slot<next>(Py_tp_iternext),
            },
        };
    });
}

PyObject* new_sample_iterator(PySample sample) {
    return bind::new_instance<PySampleIterator, sample_iterator_class>(PySampleIterator{std::move(sample), 0});
}

}  // namespace py
