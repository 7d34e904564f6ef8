// The values inside the Python objects made from a solution, and the
// functions that make those objects.
//
// ResultView, Samples and the row iterators hold the solution's handle (and a
// row or position) and read the record afresh at each access. A Sample is
// either a view of a row or an owned copy (OwnedOrView keyed by the row); a
// Result owns its OwnedResult. Every read of a view locks the record (tried)
// for that call only; a fatal condition found under the lock comes back as a
// SolutionError and is raised after the lock is released.
#pragma once

#include <cstdint>
#include <optional>

#include "core/solution/sample.hpp"
#include "core/solution/solution.hpp"
#include "python/bind/python.hpp"
#include "python/common/owned_or_view.hpp"

namespace py {

/// A Sample's value: an owned sample, or a view of one row of a solution.
struct SampleTraits {
    using Owned = orvane::SampleOwned;
    using Handle = orvane::SolutionHandle;
    using Key = std::uint64_t;  ///< the row
    using Value = orvane::SampleRef;
    static Value read_owned(const Owned& owned) noexcept { return Value(owned); }
    static Value member(const orvane::Solution& locked, const Key& row) noexcept { return Value(locked, row); }
};
using PySample = OwnedOrView<SampleTraits>;

struct PyResultView {
    orvane::SolutionHandle handle;
    std::uint64_t row = 0;
};

/// ResultIterator and SamplesIterator: the next row.
struct PyRowIterator {
    orvane::SolutionHandle handle;
    std::uint64_t position = 0;
};

struct PySampleIterator {
    PySample sample;
    std::uint64_t position = 0;
};

PyObject* new_result_view(orvane::SolutionHandle handle, std::uint64_t row);
PyObject* new_result(orvane::OwnedResult result);
PyObject* new_samples(orvane::SolutionHandle handle);
PyObject* new_sample(PySample sample);
PyObject* new_result_iterator(orvane::SolutionHandle handle);
PyObject* new_samples_iterator(orvane::SolutionHandle handle);
PyObject* new_sample_iterator(PySample sample);

/// The value of a Sample object, or nullptr for other objects.
PySample* sample_of(PyObject* o);
/// The value of a ResultView object, or nullptr for other objects.
const PyResultView* result_view_of(PyObject* o);

/// A value as a Python int (Binary, Spin, Integer) or float (Real).
PyObject* value_object(const orvane::SampleValue& v);
/// An index key as a signed 64-bit integer through the index protocol, or
/// nothing (no error set) for anything else, integers beyond 64 bits included.
std::optional<std::int64_t> integer_key(PyObject* key);

}  // namespace py
