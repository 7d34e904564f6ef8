// orvane._core.Solution: the class record, the read-only attributes, length
// and equality. Every attribute returns a copy made under the record's lock.
#include "python/solution/solution.hpp"

#include <optional>
#include <utility>

#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/model/sense.hpp"
#include "python/module/classes.hpp"
#include "python/solution/solution_blob.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_members.hpp"
#include "python/solution/solution_objects.hpp"
#include "python/solution/timing.hpp"

namespace py {
namespace {

using orvane::Solution;
using orvane::SolutionHandle;

// Defines the Python Solution type as a thin object around one shared handle to a locked record.
// Attributes either convert data under the lock or, like samples and results, return objects that
// share the handle. Indexing checks the row and gives a result view, while comparison looks at the
// handles first and at the contents second. Building, editing and encoding are only wired into the
// method table here. The array attributes make sure numpy is ready before they take the lock.
const SolutionHandle& handle_of(PyObject* self) { return bind::unbox<SolutionHandle>(self); }

/// f(const Solution&) on the locked record, in the guard.
template <class F>
PyObject* with_record(PyObject* self, F&& f) {
    return bind::guarded([&]() -> PyObject* {
        // `record` stays locked until f has returned and is released straight after, so f must
        // convert or copy what it needs and never return something that points into the record.
        const auto record = handle_of(self).read();
        return f(*record);
    });
}

constexpr char results_doc[] = "Get an iterator over the single results of the solution.";
// Takes no lock itself, since only the handle is passed on. Iterating over the solution directly
// goes through the same call, so both ways yield the same results.
PyObject* get_results(PyObject* self, void*) {
    return bind::guarded([&] { return new_result_iterator(handle_of(self)); });
}

constexpr char samples_doc[] = "Get a view into the samples of the solution.";
PyObject* get_samples(PyObject* self, void*) {
    return bind::guarded([&] { return new_samples(handle_of(self)); });
}

/// A float list as a new object array of Python floats, or None.
PyObject* float_list_array(PyObject* self, std::optional<std::vector<double>> Solution::* list) {
    // Runs before the lock is taken and outside the guard. A false result is passed on as a bare
    // nullptr, so ready() must have set the Python error.
    if (!bind::numpy::ready()) return nullptr;
    return with_record(self, [&](const Solution& s) -> PyObject* {
        // `list` is a pointer to member, which lets one body serve both obj_values and
        // raw_energies. Only an absent list gives None; one that is present but empty still goes
        // on to the array step.
        const auto& values = s.*list;
        if (!values) return bind::none();
        return bind::numpy::float_object_vector(*values);
    });
}

constexpr char obj_values_doc[] =
    "Get the objective values of the single samples as a ndarray. A value will be\n"
    "None if the sample hasn't yet been evaluated.";
PyObject* get_obj_values(PyObject* self, void*) { return float_list_array(self, &Solution::obj_values); }

constexpr char raw_energies_doc[] =
    "Get the raw energy values of the single samples as returned by the solver /\n"
    "algorithm. Will be None if the solver / algorithm did not provide a value.";
PyObject* get_raw_energies(PyObject* self, void*) { return float_list_array(self, &Solution::raw_energies); }

constexpr char counts_doc[] = "Return how often each sample occurred in the solution.";
PyObject* get_counts(PyObject* self, void*) {
    if (!bind::numpy::ready()) return nullptr;
    return with_record(self, [](const Solution& s) { return bind::numpy::u64_vector(s.counts); });
}

constexpr char runtime_doc[] = "Get the solver / algorithm runtime.";
PyObject* get_runtime(PyObject* self, void*) {
    return bind::guarded([&]() -> PyObject* {
        // The lock is held by a temporary that ends with this statement. The optional is copied
        // out first, so the Timing object is made with the record unlocked.
        const std::optional<orvane::Timing> timing = handle_of(self).read()->timing;
        if (!timing) return bind::none();
        return new_timing(*timing);
    });
}

constexpr char sense_doc[] = "Get the optimization sense.";
PyObject* get_sense(PyObject* self, void*) {
    return with_record(self, [](const Solution& s) { return new_sense(s.sense); });
}

constexpr char best_sample_idx_doc[] = "Get the index of the sample with the best objective value.";
PyObject* get_best_sample_idx(PyObject* self, void*) {
    return with_record(self, [](const Solution& s) -> PyObject* {
        // The test asks whether an index is present, not whether it is nonzero: a best sample in
        // row 0 gives 0, and only a missing index gives None.
        if (!s.best_sample_idx) return bind::none();
        return PyLong_FromUnsignedLongLong(*s.best_sample_idx);
    });
}

constexpr char variable_names_doc[] = "Get the names of all variables in the solution.";
PyObject* get_variable_names(PyObject* self, void*) {
    return with_record(self, [](const Solution& s) -> PyObject* {
        bind::Ref list = bind::Ref::steal(PyList_New(static_cast<Py_ssize_t>(s.variable_names.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < s.variable_names.size(); ++i) {
            PyObject* name = bind::to_str(s.variable_names[i]);
            // Returning here lets `list` free the names already placed; the remaining slots are
            // null and are skipped.
            if (name == nullptr) return nullptr;
            // The list takes over the reference to `name`, so it must not be released here as
            // well.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), name);
        }
        return list.release();
    });
}

Py_ssize_t length(PyObject* self) {
    return bind::guarded([&] { return bind::to_length(handle_of(self).read()->n_samples); });
}

PyObject* iter(PyObject* self) {
    return bind::guarded([&] { return new_result_iterator(handle_of(self)); });
}

PyObject* subscript(PyObject* self, PyObject* key) {
    namespace err = orvane::solution_error;
    return bind::guarded([&]() -> PyObject* {
        const auto k = integer_key(key);
        // Only single integers are accepted. A slice, a tuple or an integer beyond 64 bits gives
        // no key and ends in this error.
        if (!k) return raise(err::unsupported_index());
        // Must come before the cast below: -1 would turn into 2**64 - 1 and be reported as a huge
        // row instead of a negative index.
        if (*k < 0) return raise(err::negative_index(*k));
        const auto row = static_cast<std::uint64_t>(*k);
        // The lock taken to read the count ends with the condition, so the error or the view is
        // made without it. With 3 samples, index 2 passes and index 3 is refused.
        if (row >= handle_of(self).read()->n_samples) return raise(err::index_out_of_range(row));
        return new_result_view(handle_of(self), row);
    });
}

// Answers only == and !=, and only between two solutions; other cases return NotImplemented, which
// lets Python try the other operand or fall back to its default. The != operator is derived from
// ==, so a change to the equality rule needs to be made in one place only.
PyObject* richcompare(PyObject* self, PyObject* other, int op) {
    const SolutionHandle* theirs = solution_of(other);
    if (theirs == nullptr || (op != Py_EQ && op != Py_NE)) return bind::not_implemented();
    if (op == Py_NE) return bind::negated_equality(self, other);
    const SolutionHandle& mine = handle_of(self);
    // Two objects on one handle are equal without a look at the contents, so a solution equals
    // itself even if it holds a NaN. It also keeps read_both from being handed the same record for
    // both sides.
    if (mine.same(*theirs)) return bind::boolean(true);
    return bind::guarded([&] {
        return bind::boolean(
            orvane::read_both(mine, *theirs, [](const Solution& a, const Solution& b) { return a.eq(b); }));
    });
}

constexpr char solution_doc[] =
    "The solution object that is obtained by running an algorihtm.\n\n"
    "A solution holds the samples an algorithm returned, one column per variable\n"
    "and one row per sample, together with the quality metadata of each sample\n"
    "(how often it occurred, its raw energy and objective value, which\n"
    "constraints and variable bounds it satisfies and whether it is feasible)\n"
    "and the runtime of the algorithm.\n\n"
    "Examples\n"
    "--------\n"
    "A solution is obtained by running an algorithm:\n\n"
    ">>> solution = algorithm.run(model)\n\n"
    "by translating the result of an outside solver:\n\n"
    ">>> solution = translator.to_aq(result, env=model.environment)\n\n"
    "or by decoding a solution encoded earlier:\n\n"
    ">>> restored = Solution.decode(solution.encode())\n"
    ">>> for result in restored:\n"
    "...     print(result.sample, result.obj_value)";

namespace m = solution_members;
using Blobs = BlobMembers<m::Blob>;

// The first four entries are static and are called without an instance. Their functions take
// keywords, which the PyCFunction type cannot express, hence the cast through void (*)(); Python
// relies on the flags to know the real signature, so flags and function have to change together.
// The empty row ends the table, and new methods go before it.
PyMethodDef solution_methods[] = {
    {"_build", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bind::entry<m::build>)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, m::build_doc},
    {"from_dict", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bind::entry<m::from_dict>)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, m::from_dict_doc},
    {"from_dicts", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bind::entry<m::from_dicts>)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, m::from_dicts_doc},
    {"from_counts", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bind::entry<m::from_counts>)),
     METH_FASTCALL | METH_KEYWORDS | METH_STATIC, m::from_counts_doc},
    Blobs::encode_row(),
    Blobs::serialize_row(),
    Blobs::decode_row(),
    Blobs::deserialize_row(),
    bind::fastcall<m::print>("print", m::print_doc),
    bind::fastcall<m::expectation_value>("expectation_value", m::expectation_value_doc),
    bind::fastcall<m::feasibility_ratio>("feasibility_ratio", m::feasibility_ratio_doc),
    bind::fastcall<m::filter>("filter", m::filter_doc),
    bind::fastcall<m::filter_feasible>("filter_feasible", m::filter_feasible_doc),
    bind::fastcall<m::highest_constraint_violations>("highest_constraint_violations",
                                                     m::highest_constraint_violations_doc),
    bind::fastcall<m::best>("best", m::best_doc),
    bind::fastcall<m::add_var>("add_var", m::add_var_doc),
    bind::fastcall<m::add_vars>("add_vars", m::add_vars_doc),
    bind::fastcall<m::remove_var>("remove_var", m::remove_var_doc),
    bind::fastcall<m::remove_vars>("remove_vars", m::remove_vars_doc),
    {},
};

// Python reads rows until the empty one, so new attributes have to be added above it.
PyGetSetDef solution_getset[] = {
    bind::getter<get_results>("results", results_doc),
    bind::getter<get_samples>("samples", samples_doc),
    bind::getter<get_obj_values>("obj_values", obj_values_doc),
    bind::getter<get_raw_energies>("raw_energies", raw_energies_doc),
    bind::getter<get_counts>("counts", counts_doc),
    bind::getter<get_runtime>("runtime", runtime_doc),
    bind::getter<get_sense>("sense", sense_doc),
    bind::getter<get_best_sample_idx>("best_sample_idx", best_sample_idx_doc),
    bind::getter<get_variable_names>("variable_names", variable_names_doc),
    {},
};

}  // namespace

// Equality goes by content and the content can change, for instance through add_var, so hashing is
// turned off: hash(solution) raises TypeError, and a solution cannot be a dict key or a set
// member. Python code cannot call the class to make an object; new_solution does that.
PyTypeObject* solution_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.Solution",
            .doc = solution_doc,
            .basicsize = sizeof(bind::Box<SolutionHandle>),
            .constructible = false,
            .slots = {
                bind::slot<bind::box_dealloc<SolutionHandle>>(Py_tp_dealloc),
                {Py_tp_methods, solution_methods},
                {Py_tp_getset, solution_getset},
                bind::slot<length>(Py_mp_length),
                bind::slot<subscript>(Py_mp_subscript),
                bind::slot<iter>(Py_tp_iter),
                bind::slot<m::str>(Py_tp_str),
                bind::slot<m::repr>(Py_tp_repr),
                bind::slot<richcompare>(Py_tp_richcompare),
                {Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)},
            },
        };
    });
}

// Takes the handle by value and moves it into the object. Other copies of the handle go on sharing
// the same record, so a change made through one is seen through all.
PyObject* new_solution(SolutionHandle handle) {
    return bind::new_instance<SolutionHandle, solution_class>(std::move(handle));
}

// Puts the record on a fresh handle, so the new object shares its data with no existing solution
// or view.
PyObject* new_solution(Solution record) { return new_solution(SolutionHandle::make(std::move(record))); }

// The pointer is borrowed and gives no ownership; copy the handle to keep it for longer than `o`
// is known to live.
const SolutionHandle* solution_of(PyObject* o) {
    return bind::value_if_instance<SolutionHandle, solution_class>(o);
}

}  // namespace py
