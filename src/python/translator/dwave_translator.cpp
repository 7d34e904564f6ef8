// orvane._core.translator.DwaveTranslator: dimod sample sets into solutions.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/environment/active.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/table.hpp"
#include "python/environment/objects.hpp"
#include "python/module/classes.hpp"
#include "python/solution/column_args.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/timing.hpp"
#include "python/translator/embedded_snippet.hpp"
#include "python/translator/result_args.hpp"
#include "python/translator/result_snippet.hpp"
#include "translator/solution/dwave_samples.hpp"

namespace py {
namespace {

using bind::numpy::ArrayRead;
using bind::numpy::Dtype;

// Turns dimod sample sets into solutions in two layers. to_ek looks at the target environment to
// decide between integer and float samples, then runs an embedded snippet that takes the sample
// set apart and passes its arrays to translate. translate can also be called directly: it checks
// the arrays, settles the environment and hands everything to the C++ conversion. Timing is
// checked in translate alone, and a missing environment is also reported there.
constexpr char translate_doc[] =
    "translate(samples, variables_order, counts, energy, timing=None, env=None)\n--\n\n"
    "Convert the arrays of a DWave sample set into a `Solution`.\n\n"
    "Column c of `samples` holds the values of the variable named\n"
    "`variables_order[c]`; values are placed by name, so the column order does\n"
    "not matter, and a variable that no name mentions holds 0. Values are\n"
    "stored as sampled; from a float64 table, Real variables keep their\n"
    "values and the others take them truncated toward zero.\n\n"
    "Parameters\n"
    "----------\n"
    "samples : numpy.ndarray\n"
    "    A two-dimensional int64 or float64 array, one row per sample, in C or\n"
    "    Fortran order.\n"
    "variables_order : Sequence[str]\n"
    "    The name of the variable of each column.\n"
    "counts : numpy.ndarray\n"
    "    A one-dimensional int64 array: how often each row occurred.\n"
    "energy : numpy.ndarray\n"
    "    A one-dimensional float64 array: the energy of each row.\n"
    "timing : Timing, optional\n"
    "    The timing of the run that produced the samples.\n"
    "env : Environment, optional\n"
    "    The environment of the model; the active environment when omitted.\n\n"
    "Returns\n"
    "-------\n"
    "Solution\n"
    "    One row per sample over the environment's variables, with counts and\n"
    "    raw energies, minimising.\n\n"
    "Raises\n"
    "------\n"
    "NoActiveEnvironmentFoundError\n"
    "    If `env` is omitted and no environment is active.\n"
    "TypeError\n"
    "    If an array is not contiguous, or an argument has the wrong type.\n"
    "SampleUnexpectedVariableError\n"
    "    If a name is not a variable of the environment.\n"
    "SampleIncorrectLengthError\n"
    "    If the number of columns differs from the number of variables.\n"
    "SampleIncompatibleVtypeError\n"
    "    If a value does not fit the type of its variable.";
/// The `samples` argument: a two-dimensional ndarray of int64 or else of
/// float64, opened in `out`; otherwise the argument TypeError of the int64
/// form.
bool arg_sample_table(PyObject* o, const char* name, ArrayRead& out) {
    // open_exact returns the reason for a refusal, or nothing on success, so an empty `refused`
    // means the int64 table is open.
    const auto refused = out.open_exact(o, Dtype::i64, 2);
    // An int64 table ends at the first test and a float64 one at the second. For an int32 table
    // both attempts refuse, and fail_arg reports the first refusal, which is why the message
    // speaks of int64 even though float64 is accepted too.
    return !refused || !out.open_exact(o, Dtype::f64, 2) || bind::fail_arg(name, *refused);
}

// Argument errors come first, then a missing environment, then arrays that are not contiguous, and
// last the errors of the conversion itself, such as an unknown variable name.
PyObject* translate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The 4 makes the first four arguments required. `timing` and `env` may stay null in `a`, and
    // their arg_opt_ readers are called with that null.
    static const bind::Params<6> params{
        "translate", {"samples", "variables_order", "counts", "energy", "timing", "env"}, 4};
    bind::Args<6> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    ArrayRead samples, counts, energy;
    std::vector<std::string> names;
    std::optional<orvane::Timing> timing;
    const orvane::EnvHandle* given_env = nullptr;
    // Stops at the first failure with its exception set. Of the arrays, `samples` alone may have
    // either of two dtypes, hence its own reader; `counts` and `energy` must match theirs exactly.
    if (!arg_sample_table(a[0], "samples", samples) || !arg_names(a[1], "variables_order", names) ||
        !arg_array(a[2], "counts", Dtype::i64, 1, counts) || !arg_array(a[3], "energy", Dtype::f64, 1, energy) ||
        !arg_opt_timing(a[4], "timing", timing) || !arg_opt_environment(a[5], "env", given_env))
        return nullptr;
    return bind::guarded([&]() -> PyObject* {
        const auto env = given_or_active(given_env);
        // The order matters for the caller: with neither an environment nor contiguous arrays, the
        // missing environment is what gets reported. All three arrays are covered by the one
        // check.
        if (!env || !check_contiguous({&samples, &counts, &energy})) return nullptr;
        // Generic so that the int64 and float64 tables, which have different types, share one
        // conversion call.
        const auto build = [&](const auto& table) {
            // `timing` is moved from, so `build` may run just once per call. The conditional below
            // keeps to that by evaluating a single branch.
            return orvane::dwave_samples_to_solution(table, names, strided_vector<std::int64_t>(counts),
                                                     strided_vector<double>(energy), std::move(timing), *env);
        };
        // The dtype recorded when the table was opened picks the element type. Since
        // arg_sample_table admits two dtypes, whatever is not f64 here is i64; a third accepted
        // dtype would need its own branch.
        auto solution = samples.dtype() == Dtype::f64 ? build(strided_table<double>(samples))
                                                      : build(strided_table<std::int64_t>(samples));
        if (!solution) return raise(solution.error());
        return new_solution(std::move(*solution));
    });
}

constexpr auto to_ek_doc = bind::join_doc(
    "to_ek(sample_set", to_ek_pieces::signature_end,
    "Convert a DWave `SampleSet` into a `Solution`.\n\n"
    "The sample set is aggregated first, so identical samples become one row\n"
    "whose count is the sum of their occurrences; then its record is passed to\n"
    "`DwaveTranslator.translate`.\n\n"
    "Parameters\n"
    "----------\n"
    "sample_set : dimod.SampleSet\n"
    "    The result of a DWave sampler.\n",
    to_ek_pieces::timing_and_env, to_ek_pieces::returns_solution,
    "    The sample set as a solution.\n\n",
    to_ek_pieces::raises_as_translate, "DwaveTranslator", to_ek_pieces::raises_end);
// Leaves aggregation and the reading of the record to the snippet. What is decided here is the
// number type of the sample table, because that depends on the environment's variables.
PyObject* to_ek(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<3> params{"to_ek", {"sample_set", "timing", "env"}, 1};
    bind::Args<3> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    const orvane::EnvHandle* env = nullptr;
    // `env` is checked early, unlike `timing`, because its handle is needed below to look at the
    // variable types.
    if (!arg_opt_environment(a[2], "env", env)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // Without a given environment this is None and not the active one, so the snippet receives
        // the argument as the caller left it. The Ref keeps the object alive until the snippet
        // returns.
        const bind::Ref env_object = environment_or_none(env);
        if (!env_object) return nullptr;
        // With a Real variable in the environment a float table is read as
        // floats, so that Real values keep their fractions; otherwise as
        // integers. Without an environment, translate raises once the sample
        // set is read.
        const auto target = orvane::given_or_active_environment(env);
        // The test of `target` comes first because there may be no environment, and then the flag
        // is simply false. With a Real variable present, a sampled 0.5 has to stay 0.5; read as an
        // integer it would become 0.
        const bool real_values = target && orvane::holds_vtype(*target, orvane::Vtype::Real);
        // The timing goes on as given: translate checks it.
        PyObject* const call[] = {a[0], a[1] != nullptr ? a[1] : Py_None, env_object.get(),
                                  real_values ? Py_True : Py_False};
        return run_embedded_snippet(snippets::dwave_to_ek, call);
    });
}

constexpr char dwave_translator_doc[] =
    "Utility class for converting DWave sample sets into solutions.\n\n"
    "This class converts the result of a DWave (dimod-style) sampler, a\n"
    "`SampleSet`, into a `Solution` over the variables of an environment.\n\n"
    "Examples\n"
    "--------\n"
    ">>> import orvane as ov\n"
    ">>> eks = ov.translator.DwaveTranslator.to_ek(dwave_sampleset)";

// to_ek's text comes from join_doc, so data() supplies the pointer; its constexpr object has
// static storage and outlives the table's use. The empty entry ends the list.
PyMethodDef dwave_translator_methods[] = {
    bind::staticmethod_fastcall<translate>("translate", translate_doc),
    bind::staticmethod_fastcall<to_ek>("to_ek", to_ek_doc.data()),
    {},
};

}  // namespace

// The spec is built inside the lambda handed to class_once, and its slot refers to the static
// table above.
PyTypeObject* dwave_translator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.translator.DwaveTranslator",
            .doc = dwave_translator_doc,
            .constructible = false,
            .slots = {{Py_tp_methods, dwave_translator_methods}},
        };
    });
}

}  // namespace py
