// Model.evaluate, Model.evaluate_sample and Model.violated_constraints.
//
// Locks: evaluate takes the model, then the solution; the sample members take
// a viewed solution, then the model (an owned sample needs no lock). The
// evaluation reports every fatal condition as a value, raised after the
// locks are released, so model and solution stay usable.
#include <expected>
#include <utility>

#include "core/solution/evaluation.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/model/constraints.hpp"
#include "python/model/model_members.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_objects.hpp"

namespace py {
namespace {

using orvane::Model;
using orvane::SampleRef;
using orvane::Solution;
using orvane::SolutionError;

/// The sample argument of the sample members, or nullptr with the argument
/// TypeError set.
PySample* arg_sample(const bind::Params<1>& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Runs before any lock or call guard: a nullptr from here means a Python exception is already
    // set, so the callers pass it straight on.
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    PySample* sample = sample_of(a[0]);
    if (sample == nullptr) bind::fail_arg_type("sample", a[0], "Sample");
    return sample;
}

/// f(const Model&, const SampleRef&) with the sample's solution locked (and
/// its row checked) before the model; an owned sample locks the model only.
template <class F>
auto with_sample(PyObject* self, PySample& sample, F&& f) -> decltype(f(std::declval<const Model&>(),
                                                                         std::declval<const SampleRef&>())) {
    const orvane::ModelHandle& model = model_handle(self);
    // An owned sample carries its own values, so there is no solution to lock. The model's read
    // lock `m` lives until f has returned its result.
    if (!sample.is_view()) {
        const auto m = model.read();
        return f(*m, SampleRef(sample.owned()));
    }
    const auto& view = sample.view();
    // The lambda spells out its return type because its two returns differ: one is a
    // std::unexpected, the other whatever f yields. Without it, deduction would not compile. It
    // also means f has to return a std::expected whose error type accepts the one from check_row.
    return orvane::read_both(view.handle, model, [&](const Solution& s, const Model& m) -> decltype(f(m, SampleRef(s, view.key))) {
        const SampleRef ref(s, view.key);
        // A view holds a handle and a key rather than the row itself, so the row is checked here,
        // under the same solution lock that f then reads it with. A failed check skips f
        // altogether.
        if (auto ok = ref.check_row(); !ok) return std::unexpected(std::move(ok.error()));
        return f(m, ref);
    });
}

}  // namespace

namespace model_members {

// The first line up to "--" follows CPython's convention for built-in docs: it is cut from
// `__doc__` and served as `__text_signature__`. The extern declaration in the header gives this
// const array external linkage, so the class record can refer to it.
const char evaluate_doc[] =
    "evaluate($self, solution)\n--\n\n"
    "Evaluate the model given a solution.\n\n"
    "Every row of the solution is evaluated: its objective value, whether it\n"
    "satisfies each constraint and each variable's bounds, and whether it is\n"
    "feasible; the best row follows the solution's sense. Variables are matched by\n"
    "name. The given solution is not changed.\n\n"
    "Parameters\n"
    "----------\n"
    "solution : Solution\n"
    "    The solution used to evaluate the model with.\n\n"
    "Returns\n"
    "-------\n"
    "Solution\n"
    "    A new solution object with filled-out information.\n\n"
    "Raises\n"
    "------\n"
    "EvaluationError\n"
    "    If the solution's variable names differ from the model's.";
// Checks the argument, copies and evaluates under both read locks, and turns the outcome into a
// Python object once they are gone. The expected carries either the finished solution or the error
// out of the locked part.
PyObject* evaluate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"evaluate", {"solution"}, 1};
    bind::Args<1> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    const orvane::SolutionHandle* solution = solution_of(a[0]);
    // The comma expression sets the TypeError, discards that call's own result and returns
    // nullptr.
    if (solution == nullptr) return bind::fail_arg_type("solution", a[0], "Solution"), nullptr;
    return bind::guarded([&]() -> PyObject* {
        auto evaluated = orvane::read_both(
            model_handle(self), *solution,
            [](const Model& m, const Solution& s) -> std::expected<Solution, SolutionError> {
                // evaluate_solution consumes the solution it is given, while the caller's one is
                // locked for reading and has to stay as it is; hence the copy. Copying can stop
                // early, and its error then leaves by the same path as an evaluation error.
                auto copy = s.clone_interruptibly();
                if (!copy) return std::unexpected(std::move(copy.error()));
                return orvane::evaluate_solution(m, std::move(*copy));
            });
        // read_both has returned, so building the exception or the new object happens with neither
        // lock held.
        if (!evaluated) return raise(evaluated.error());
        return new_solution(std::move(*evaluated));
    });
}

const char evaluate_sample_doc[] =
    "evaluate_sample($self, sample)\n--\n\n"
    "Evaluate the model given a single sample.\n\n"
    "Variables are matched by name. The result holds a copy of the sample.\n\n"
    "Parameters\n"
    "----------\n"
    "sample : Sample\n"
    "    The sample used to evaluate the model with.\n\n"
    "Returns\n"
    "-------\n"
    "Result\n"
    "    A result object containing the information from the evaluation process.\n\n"
    "Raises\n"
    "------\n"
    "EvaluationError\n"
    "    If the sample's variable names differ from the model's.";
// Works on one sample through with_sample, which picks the locks by whether the sample is owned or
// a view. The lambda's result type becomes that of with_sample, so a missing row and a failed
// evaluation arrive in the same `result`.
PyObject* evaluate_sample(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"evaluate_sample", {"sample"}, 1};
    PySample* sample = arg_sample(params, args, nargs, kwnames);
    if (sample == nullptr) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        auto result = with_sample(self, *sample, [](const Model& m, const SampleRef& s) {
            return orvane::evaluate_sample(m, s);
        });
        if (!result) return raise(result.error());
        return new_result(std::move(*result));
    });
}

const char violated_constraints_doc[] =
    "violated_constraints($self, sample)\n--\n\n"
    "Get all model constraints that are violated by the given sample.\n\n"
    "The constraints keep their keys. Variables are matched by name; names the\n"
    "model does not know are ignored.\n\n"
    "Parameters\n"
    "----------\n"
    "sample : Sample\n"
    "    The sample to check constraint feasibility for.\n\n"
    "Returns\n"
    "-------\n"
    "Constraints\n"
    "    The constraints violated by the given sample.";
PyObject* violated_constraints(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"violated_constraints", {"sample"}, 1};
    PySample* sample = arg_sample(params, args, nargs, kwnames);
    if (sample == nullptr) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // Same path as evaluate_sample, with another core function under the locks. The
        // constraints come back as a value, which is moved into the new Python object after the
        // locks are released.
        auto violated = with_sample(self, *sample, [](const Model& m, const SampleRef& s) {
            return orvane::violated_constraints(m, s);
        });
        if (!violated) return raise(violated.error());
        return new_constraints(std::move(*violated));
    });
}

}  // namespace model_members
}  // namespace py
