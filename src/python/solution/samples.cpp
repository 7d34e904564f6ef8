// orvane._core.Samples: the rows of a solution as a collection of samples,
// read live at every access.
#include <algorithm>
#include <cstdio>
#include <expected>
#include <string>
#include <utility>

#include "core/solution/sample_text.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_objects.hpp"

namespace py {
namespace {

using orvane::Solution;
using orvane::SolutionError;
using orvane::SolutionHandle;
namespace err = orvane::solution_error;

// Presents the rows of a solution to Python as a collection that stores only a handle to the
// shared record. Calls that need the data lock the record, work out their result under the lock
// and hand back either an object or a SolutionError, which becomes a Python exception once the
// lock is gone. Indexing first sorts the key into a row or a (row, column) pair: a row gives a
// view sharing the handle, a pair gives a single value. Iteration passes the handle on to a
// separate iterator object.
const SolutionHandle& handle_of(PyObject* self) { return bind::unbox<SolutionHandle>(self); }

/// f(const Solution&) -> std::expected<PyObject*, SolutionError> on the
/// locked record; an error is raised after the lock is released.
template <class F>
PyObject* read_record(PyObject* self, F&& f) {
    return bind::guarded([&]() -> PyObject* {
        // Calling the lambda on the spot limits the life of `record` to it, which is what frees
        // the lock before raise runs. A nullptr from f counts as a value here and is passed on, so
        // f must have set the Python error itself.
        const std::expected<PyObject*, SolutionError> result = [&] {
            const auto record = handle_of(self).read();
            return f(*record);
        }();
        if (!result) return raise(result.error());
        return *result;
    });
}

/// The values of row `r` of the columns into a new list.
PyObject* row_list(const std::vector<orvane::SampleColumn>& columns, std::uint64_t r) {
    PyObject* row = PyList_New(static_cast<Py_ssize_t>(columns.size()));
    if (row == nullptr) return nullptr;
    // The slots of a new list are null, so writing them directly releases nothing, and the list
    // takes over each new reference.
    PyObject** items = reinterpret_cast<PyListObject*>(row)->ob_item;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // Column k supplies entry k. Nothing here compares r with the column length; tolist does
        // that before its first call.
        PyObject* v = columns[k].visit([r](const auto& col) { return value_object(orvane::SampleValue(col.data[r])); });
        // The slots not filled yet are still null, which list deallocation skips, so a partly
        // built row can be dropped as it is.
        if (v == nullptr) return Py_DECREF(row), nullptr;
        items[k] = v;
    }
    return row;
}

constexpr char tolist_doc[] =
    "tolist($self)\n--\n\n"
    "Convert the sample into a 2-dimensional list where a row constitutes a single\n"
    "sample, and a column constitutes all assignments for a single variable.\n\n"
    "Returns\n"
    "-------\n"
    "list[list[int | float]]\n"
    "    The samples object as a 2-dimensional list.";
// Checks the column lengths once, then builds all rows under one lock, so the result shows a
// single state of the solution. Two samples with the columns [0, 1] and [5, 6] give [[0, 5], [1,
// 6]]; a solution with samples but no columns gives one empty list per row.
PyObject* tolist(PyObject* self, PyObject*) {
    return read_record(self, [](const Solution& s) -> std::expected<PyObject*, SolutionError> {
        // A short column fails where the row-by-row walk would: at the first
        // row it lacks, in the first column (in column order) that lacks it.
        std::uint64_t complete = s.n_samples;
        // Ends as the shortest column length, capped at n_samples. With n_samples = 5 and column
        // sizes 5, 3 and 4 it becomes 3, the second column is the first match below, and the error
        // is built from 3 and 3.
        for (const auto& c : s.samples) complete = std::min<std::uint64_t>(complete, c.size());
        if (complete < s.n_samples)
            for (const auto& c : s.samples)
                if (c.size() == complete) return std::unexpected(err::index_out_of_bounds(complete, complete));
        bind::Ref outer = bind::Ref::steal(bind::new_list(s.n_samples));
        if (!outer) return nullptr;
        const Py_ssize_t rows = PyList_GET_SIZE(outer.get());
        orvane::InterruptCheck check;
        for (Py_ssize_t r = 0; r < rows; ++r) {
            // The work reported grows with the width of the row, and the + 1 makes a row count
            // even when there are no columns.
            if (check.before(orvane::work::kTerm * (s.samples.size() + 1))) return bind::fail_interrupted(), nullptr;
            PyObject* row = row_list(s.samples, static_cast<std::uint64_t>(r));
            if (row == nullptr) return nullptr;
            // The list takes over the reference to `row`, so no decref follows. On an early return
            // `outer` frees the rows already placed.
            PyList_SET_ITEM(outer.get(), r, row);
        }
        return outer.release();
    });
}

Py_ssize_t length(PyObject* self) {
    return bind::guarded([&] { return bind::to_length(handle_of(self).read()->n_samples); });
}

/// samples[k]: a Sample view of row k.
PyObject* row_item(PyObject* self, std::int64_t k) {
    // Negative indices are refused, not counted from the end. The test has to come before the
    // cast, which would turn -1 into 2**64 - 1.
    if (k < 0) return raise(err::negative_index(k));
    const auto row = static_cast<std::uint64_t>(k);
    return read_record(self, [&](const Solution& s) -> std::expected<PyObject*, SolutionError> {
        // The bound is tested against the solution as it is when the view is made, under the same
        // lock.
        if (row >= s.n_samples) return std::unexpected(err::index_out_of_range(row));
        return new_sample(PySample(handle_of(self), row));
    });
}

/// samples[row, column]: one value.
PyObject* value_item(PyObject* self, std::int64_t row, std::int64_t column) {
    if (row < 0) return raise(err::negative_index(row));
    if (column < 0) return raise(err::negative_index(column));
    return read_record(self, [&](const Solution& s) -> std::expected<PyObject*, SolutionError> {
        const auto k = static_cast<std::uint64_t>(column);
        // A column that does not exist skips the read, and a row the column lacks yields no value,
        // so both cases end in the same error below.
        if (k < s.samples.size())
            if (auto v = s.samples[k].read(static_cast<std::uint64_t>(row))) return value_object(*v);
        // Both numbers are non-negative here and have at most 19 digits each: 38 digits, 4
        // characters of punctuation and the end mark make 43, which fits.
        char text[48];
        const int n = std::snprintf(text, sizeof text, "(%lld, %lld)", static_cast<long long>(row),
                                    static_cast<long long>(column));
        return std::unexpected(err::index_out_of_range(std::string_view(text, static_cast<std::size_t>(n))));
    });
}

PyObject* subscript(PyObject* self, PyObject* key) {
    return bind::guarded([&]() -> PyObject* {
        // Whatever offers __index__ counts as a row, so samples[True] reads row 1. An integer
        // beyond 64 bits gives no key and is no tuple either, so it ends as an unsupported index,
        // not as one out of range.
        if (const auto k = integer_key(key)) return row_item(self, *k);
        if (PyTuple_Check(key) && PyTuple_GET_SIZE(key) == 2) {
            const auto row = integer_key(PyTuple_GET_ITEM(key, 0));
            const auto column = integer_key(PyTuple_GET_ITEM(key, 1));
            // samples[1, 2] gets here with both parts converted, while samples[1, "a"] falls
            // through to the error below.
            if (row && column) return value_item(self, *row, *column);
        }
        return raise(err::unsupported_index());
    });
}

PyObject* iter(PyObject* self) {
    return bind::guarded([&] { return new_samples_iterator(handle_of(self)); });
}

PyObject* str(PyObject* self) {
    return read_record(self, [](const Solution& s) -> std::expected<PyObject*, SolutionError> {
        auto text = orvane::samples_text(s);
        if (!text) return std::unexpected(std::move(text.error()));
        return bind::to_str(*text);
    });
}

constexpr char samples_doc[] =
    "A samples object is simply a set-like object that contains every different sample\n"
    "of a solution.\n\n"
    "It reads the solution at each access. Index it with a row to get that row's\n"
    "`Sample`, or with a (row, column) pair to get one value.\n\n"
    "Examples\n"
    "--------\n"
    ">>> from orvane import Solution\n"
    ">>> solution = ...\n"
    ">>> for sample in solution.samples:\n"
    "...     print(sample)\n"
    ">>> solution.samples.tolist()";

PyMethodDef samples_methods[] = {
    bind::noargs<tolist>("tolist", tolist_doc),
    {},
};

}  // namespace

PyTypeObject* samples_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.Samples",
            .doc = samples_doc,
            .basicsize = sizeof(bind::Box<SolutionHandle>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<SolutionHandle>>(Py_tp_dealloc),
                {Py_tp_methods, samples_methods},
                bind::slot<length>(Py_mp_length),
                bind::slot<subscript>(Py_mp_subscript),
                bind::slot<iter>(Py_tp_iter),
                bind::slot<str>(Py_tp_str),
            },
        };
    });
}

PyObject* new_samples(SolutionHandle handle) {
    return bind::new_instance<SolutionHandle, samples_class>(std::move(handle));
}

}  // namespace py
