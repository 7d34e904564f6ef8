// Solution.filter and filter_feasible: new solutions of the kept rows.
//
// filter holds the solution's lock while the predicate runs, so a use of the
// solution from inside the predicate raises there (busy lock). The predicate
// sees every row through views of one copy of the solution, made under the
// lock once per call: the views cannot change it or reach the source, so
// they stay valid after the call. Every failure comes back as a value and is
// raised after the lock is released; nothing changes the source.
#include <expected>
#include <optional>
#include <utility>

#include "core/solution/solution_filter.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/error_text.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_members.hpp"
#include "python/solution/solution_objects.hpp"

namespace py {
namespace {

using orvane::Solution;
using orvane::SolutionError;
using orvane::SolutionHandle;

/// A filter's outcome: the new record, or the error to raise once the lock
/// is released.
using Filtered = std::expected<Solution, SolutionError>;

/// Raises `filtered` or returns it as a new Solution object.
PyObject* finish(Filtered filtered) {
    if (!filtered) return raise(filtered.error());
    return new_solution(std::move(*filtered));
}

/// The predicate of filter: f(view) for each row, read as a flag.
class PythonPredicate {
public:
    PythonPredicate(PyObject* f, const Solution& locked) : f_(bind::Ref::borrow(f)), source_(locked) {}

    std::expected<bool, SolutionError> operator()(std::uint64_t row) {
        if (!copy_) {
            auto copy = source_.clone_interruptibly();
            if (!copy) return std::unexpected(std::move(copy.error()));
            copy_ = SolutionHandle::make(std::move(*copy));
        }
        bind::Ref result;
        if (const bind::Ref view = bind::Ref::steal(new_result_view(*copy_, row)))
            result = bind::Ref::steal(PyObject_CallOneArg(f_.get(), view.get()));
        if (!result) return failure();
        bool kept = false;
        if (bind::read_bool(result.get(), kept)) return kept;
        return failure();
    }

    /// Sets again a fatal error that came back through the predicate, to be
    /// resumed once the lock is released.
    void restore_fatal_error() {
        if (fatal_) PyErr_SetRaisedException(fatal_.release());
    }

private:
    /// The error in flight as the walk's end: "{type}: {str}", or a fatal
    /// error kept for later; an interrupt (no Exception) is kept for the
    /// entry, which raises it unchanged once the lock is released.
    std::expected<bool, SolutionError> failure() {
        bind::Ref exc = bind::Ref::steal(PyErr_GetRaisedException());
        if (bind::is_fatal_error(exc.get())) {
            fatal_ = std::move(exc);
            return std::unexpected(orvane::solution_error::internal_panic("a fatal error returned through a filter"));
        }
        std::string text = bind::exception_text(exc.get());
        bind::keep_for_entry(exc);
        return std::unexpected(orvane::solution_error::computation(std::move(text)));
    }

    bind::Ref f_;
    const Solution& source_;
    std::optional<SolutionHandle> copy_;  ///< made at the first row
    bind::Ref fatal_;
};

}  // namespace

namespace solution_members {

const char filter_doc[] = "filter($self, f)\n--\n\n";

PyObject* filter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"filter", {"f"}, 1};
    bind::Args<1> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    if (!PyCallable_Check(a[0])) return bind::fail_arg_caused("f", "Filter must be callable"), nullptr;
    return bind::guarded([&]() -> PyObject* {
        // A handle of our own keeps the record while the predicate runs.
        const SolutionHandle source = bind::unbox<SolutionHandle>(self);
        std::optional<PythonPredicate> keep;
        Filtered filtered = [&] {
            const auto record = source.read();
            keep.emplace(a[0], *record);
            return orvane::filter_rows(*record, *keep);
        }();
        keep->restore_fatal_error();
        keep.reset();
        bind::resume_fatal_error_if_any();
        return finish(std::move(filtered));
    });
}

const char filter_feasible_doc[] =
    "filter_feasible($self)\n--\n\n"
    "Get a new solution with all infeasible samples removed.\n\n"
    "Returns\n-------\n    The new solution with only feasible samples.\n\n"
    "Raises\n------\nComputationError\n    If the computation fails for any reason.";

PyObject* filter_feasible(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
    if (!bind::no_args("filter_feasible", nargs, kwnames)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        Filtered filtered = [&]() -> Filtered {
            const auto record = bind::unbox<SolutionHandle>(self).read();
            if (!record->feasible)
                return std::unexpected(
                    orvane::solution_error::computation("no feasible information on solution, evalaute first."));
            return orvane::filter_by_mask(*record, *record->feasible);
        }();
        return finish(std::move(filtered));
    });
}

}  // namespace solution_members
}  // namespace py
