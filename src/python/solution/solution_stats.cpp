// Solution.expectation_value, feasibility_ratio, highest_constraint_violations
// and best: read under the solution's lock, raised after it is released.
#include <expected>
#include <optional>
#include <utility>

#include "core/solution/solution_stats.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_members.hpp"
#include "python/solution/solution_objects.hpp"

namespace py {
namespace {

using orvane::Solution;
using orvane::SolutionError;
using orvane::SolutionHandle;

// The reference points into the box inside self, so it may be used only while self is alive.
const SolutionHandle& handle_of(PyObject* self) { return bind::unbox<SolutionHandle>(self); }

/// f(const Solution&) -> std::expected<T, SolutionError> on the locked
/// record, then convert(T) after the lock is released.
template <class F, class Convert>
PyObject* locked_stat(PyObject* self, const char* name, Py_ssize_t nargs, PyObject* kwnames, F&& f,
                      Convert&& convert) {
    // The argument check runs before the record is read, so a call with stray arguments fails
    // without waiting for the lock.
    if (!bind::no_args(name, nargs, kwnames)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // The inner lambda sets how long the lock is held: record is destroyed when it returns.
        // Its return type is deduced by value, so result is a value of its own and not a reference
        // into the record that has just been unlocked.
        auto result = [&] {
            const auto record = handle_of(self).read();
            return f(*record);
        }();
        // A failed computation turns into a Python exception only here. Creating Python objects
        // may run other Python code, which could want this same solution, so it has to stay
        // outside the inner lambda.
        if (!result) return raise(result.error());
        // The value is passed as a non-const lvalue, which is what allows best to take a Best& and
        // move the solution out of it. Nothing may read result after this call.
        return convert(*result);
    });
}

// NaN and infinities pass through as Python floats; a null return means the allocation failed and
// the error is set.
PyObject* float_object(double v) { return PyFloat_FromDouble(v); }

}  // namespace

namespace solution_members {

const char expectation_value_doc[] =
    "expectation_value($self)\n--\n\n"
    "Compute the expectation value of the solution.\n\n"
    "Returns\n-------\nfloat\n    The expectation value.\n\n"
    "Raises\n------\nComputationError\n    If the computation fails for any reason.";

PyObject* expectation_value(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
    return locked_stat(self, "expectation_value", nargs, kwnames, orvane::expectation_value, float_object);
}

const char feasibility_ratio_doc[] =
    "feasibility_ratio($self)\n--\n\n"
    "Returns\n-------\nfloat\n    The feasibility ratio.\n\n"
    "Raises\n------\nComputationError\n    If the computation fails for any reason.";

PyObject* feasibility_ratio(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
    return locked_stat(self, "feasibility_ratio", nargs, kwnames, orvane::feasibility_ratio, float_object);
}

const char highest_constraint_violations_doc[] =
    "highest_constraint_violations($self)\n--\n\n"
    "Get the index of the constraint with the highest number of violations.\n\n"
    "Returns\n-------\nint | None\n    The index of the constraint with the most violations. None, if the solution\n"
    "    was created for an unconstrained model.\n\n"
    "Raises\n------\nComputationError\n    If the computation fails for any reason.";

PyObject* highest_constraint_violations(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
    return locked_stat(self, "highest_constraint_violations", nargs, kwnames, orvane::highest_constraint_violations,
                       [](std::optional<std::size_t> position) -> PyObject* {
                           // The test is for presence, not for a nonzero value: position 0 gives
                           // the int 0, and only an empty optional gives None.
                           if (!position) return bind::none();
                           return PyLong_FromSize_t(*position);
                       });
}

const char best_doc[] = "best($self)\n--\n\nGet the best result.";

PyObject* best(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
    // The view reads a full copy of its own, made under the lock.
    using Best = std::optional<std::pair<Solution, std::uint64_t>>;
    // The first lambda runs under the lock and does all the reading; the second one gets only the
    // finished copy and makes the Python object from it.
    return locked_stat(
        self, "best", nargs, kwnames,
        [](const Solution& s) -> std::expected<Best, SolutionError> {
            // The result has two layers: the outer one tells whether the check succeeded, the
            // inner one whether there is a best row at all.
            const auto row = orvane::checked_best_row(s);
            if (!row) return std::unexpected(row.error());
            // Having no best row is a success, so it leaves as an empty Best and becomes None
            // instead of an exception. Returning here also avoids copying the solution for
            // nothing.
            if (!*row) return Best{};
            // The copy is made under the same lock as the row lookup. Were the lock dropped
            // between the two, the solution could change and the row number would no longer fit
            // the copy.
            auto copy = s.clone_interruptibly();
            if (!copy) return std::unexpected(std::move(copy.error()));
            // The first star opens the expected and the second the optional: if the best row is 3,
            // the pair holds the copy and the number 3.
            return Best{std::in_place, std::move(*copy), **row};
        },
        [](Best& best) -> PyObject* {
            if (!best) return bind::none();
            // The copy is moved into a new handle, so the view does not share self's handle and
            // the solution is not copied a second time.
            return new_result_view(SolutionHandle::make(std::move(best->first)), best->second);
        });
}

}  // namespace solution_members
}  // namespace py
