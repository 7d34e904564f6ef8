// orvane._core.translator.ZibTranslator: solved pyscipopt models into solutions.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/solution/sample_dicts.hpp"
#include "python/bind/args.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/environment/objects.hpp"
#include "python/model/sense.hpp"
#include "python/module/classes.hpp"
#include "python/solution/sample_dicts.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/timing.hpp"
#include "python/translator/embedded_snippet.hpp"
#include "python/translator/result_args.hpp"
#include "python/translator/result_snippet.hpp"

namespace py {
namespace {

// CPython takes a docstring start of this form, closed by the `--` line, as the text signature.
// Nothing follows it here, so help shows the signature alone.
constexpr char translate_doc[] = "translate(sample, sense, timing, env)\n--\n\n";
// Turns one sample dictionary into a one-row Solution. Arguments are converted first, then the
// environment is resolved, so a wrong argument type is reported ahead of a missing environment.
PyObject* translate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The 4 makes every parameter required; timing and env may be None but cannot be left out,
    // unlike in to_ek.
    static const bind::Params<4> params{"translate", {"sample", "sense", "timing", "env"}, 4};
    bind::Args<4> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    // In the guard: reading a Variable key's name locks its environment.
    return bind::guarded([&]() -> PyObject* {
        orvane::SampleDicts sample;
        orvane::Sense sense{};
        std::optional<orvane::Timing> timing;
        const orvane::EnvHandle* given_env = nullptr;
        // Evaluated left to right, stopping at the first refusal, which has already set the
        // exception. `sample` may be partly filled by then, but it is local and is dropped on
        // return.
        if (!arg_sample_dict(a[0], "sample", sample) || !arg_sense(a[1], "sense", sense) ||
            !arg_opt_timing(a[2], "timing", timing) || !arg_opt_environment(a[3], "env", given_env))
            return nullptr;
        const auto env = given_or_active(given_env);
        if (!env) return nullptr;
        // Solvers report integral values within their tolerance (0.9999999
        // for 1): the nearest integer is the value meant.
        auto solution = orvane::Solution::from_dicts(sample, *env, std::vector<std::uint64_t>{1}, std::nullopt,
                                                     sense, std::move(timing), orvane::IntegralValues::nearest);
        // The native build reports failure by value, so it has to be turned into an exception
        // before returning nullptr; a bare nullptr would make CPython raise SystemError.
        if (!solution) return raise(solution.error());
        return new_solution(std::move(*solution));
    });
}

// Joined at compile time, so the text begins `to_ek(model, timing=None, env=None)` followed by the
// `--` line that CPython needs to recognise a signature. The names and defaults must be kept in
// step with to_ek_record and result_to_ek, since nothing compares them. The array needs static
// storage because the method table below keeps a pointer to its characters.
constexpr auto to_ek_doc = bind::join_doc(
    "to_ek(model", to_ek_pieces::signature_end,
    "Extract a solution from a ZIB model.\n\n"
    "The value of every variable of the solver's model that the environment\n"
    "knows by name becomes one row; the others are left out. Values of\n"
    "Binary, Spin and Integer variables are rounded to the nearest integer,\n"
    "since the solver reports them within its tolerance. The sense is\n"
    "`Sense.Max` when the model maximizes, else `Sense.Min`.\n\n"
    "Parameters\n"
    "----------\n"
    "model : pyscipopt.Model\n"
    "    The ZIB model that ran the optimization.\n"
    "timing : Timing, optional\n"
    "    The timing object produced while generating the result.\n"
    "env : Environment, optional\n"
    "    The environment of the model for which the result is produced; the\n"
    "    active environment when omitted.\n\n",
    to_ek_pieces::returns_solution,
    "    The model's solution.\n\n"
    "Raises\n"
    "------\n"
    "NoActiveEnvironmentFoundError\n"
    "    If no environment is passed and none is active.\n"
    "SolutionTranslationError\n"
    "    If the values do not fit the environment's variables: one of\n"
    "    `SampleIncorrectLengthError`, `SampleUnexpectedVariableError` and\n"
    "    `SampleIncompatibleVtypeError`.");
// The snippet tests names for membership in the environment, so it needs
// one even when none was given: the active one.
constexpr ResultToEk<1> to_ek_record{{"model"}, snippets::zib_to_ek, OmittedEnv::active};

// The example leaves out env, so it works only while an environment is active, one that holds the
// variables of the model.
constexpr char zib_translator_doc[] =
    "Utility class for converting ZIB solutions into solutions.\n\n"
    "This class converts the outcome of a ZIB solver run, a pyscipopt `Model`\n"
    "that has been optimized, into a `Solution` over the variables of an\n"
    "environment.\n\n"
    "Examples\n"
    "--------\n"
    ">>> import orvane as ov\n"
    ">>> from pyscipopt import Model\n"
    ">>> model = Model()\n"
    ">>> model.readProblem(\"model.lp\")\n"
    ">>> model.optimize()\n"
    ">>> eks = ov.translator.ZibTranslator.to_ek(model)";

// The empty last entry ends the table; CPython reads entries until it meets a null name. The to_ek
// wrapper is instantiated on to_ek_record itself, so its parameter list comes from that record. A
// call to_ek(m) leaves timing and env null, and the snippet is then called with three arguments:
// m, None and a new object for the active environment.
PyMethodDef zib_translator_methods[] = {
    bind::staticmethod_fastcall<translate>("translate", translate_doc),
    bind::staticmethod_fastcall<result_to_ek<to_ek_record>>("to_ek", to_ek_doc.data()),
    {},
};

}  // namespace

// The type cannot be constructed from Python: both of its methods are static and there is no
// instance state. The method table it refers to must live as long as the type, which its namespace
// scope ensures.
PyTypeObject* zib_translator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.translator.ZibTranslator",
            .doc = zib_translator_doc,
            .constructible = false,
            .slots = {{Py_tp_methods, zib_translator_methods}},
        };
    });
}

}  // namespace py
