/*
 * Builds a Solution from four numpy arrays, a timing and an environment. Argument types are
 * checked first, outside the guard; the guarded part then resolves the environment, checks
 * contiguity and passes strided views to the native builder. Those views point into the opened
 * arrays, so the ArrayRead objects have to outlive the build. Each failing step returns nullptr
 * with its own Python exception set.
 */
#include "python/translator/sample_arrays.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "python/bind/args.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/numpy.hpp"
#include "python/environment/objects.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/timing.hpp"
#include "python/translator/result_args.hpp"
#include "translator/solution/numpy_samples.hpp"

namespace py {

using bind::numpy::ArrayRead;
using bind::numpy::Dtype;

const char translate_sample_arrays_doc[] =
    "translate(sol_agg, indices, counts, energies, timing, env)\n--\n\n"
    "Convert an aggregated sample table into a `Solution`.\n\n"
    "Row k of `sol_agg` is one distinct sample whose columns are in the order\n"
    "of the environment's variables; it occurred `counts[k]` times and its\n"
    "energy is `energies[indices[k]]`. Values are truncated toward zero into\n"
    "the type of their variable.\n\n"
    "Parameters\n"
    "----------\n"
    "sol_agg : numpy.ndarray\n"
    "    A two-dimensional float64 array, one row per distinct sample.\n"
    "indices : numpy.ndarray\n"
    "    A one-dimensional uint64 array: the position in `energies` of each\n"
    "    row's energy.\n"
    "counts : numpy.ndarray\n"
    "    A one-dimensional uint64 array: how often each row occurred.\n"
    "energies : numpy.ndarray\n"
    "    A one-dimensional float64 array, one energy per individual sample.\n"
    "timing : Timing or None\n"
    "    The timing of the run that produced the samples.\n"
    "env : Environment or None\n"
    "    The environment of the model; the active environment when None.\n\n"
    "Returns\n"
    "-------\n"
    "Solution\n"
    "    One row per distinct sample over the environment's variables, with\n"
    "    counts and raw energies, minimising.\n\n"
    "Raises\n"
    "------\n"
    "NoActiveEnvironmentFoundError\n"
    "    If `env` is None and no environment is active.\n"
    "TypeError\n"
    "    If an array is not contiguous, or an argument has the wrong type.\n"
    "SampleIncorrectLengthError\n"
    "    If the number of columns differs from the number of variables.\n"
    "SampleIncompatibleVtypeError\n"
    "    If a value does not fit the type of its variable.";

PyObject* translate_sample_arrays(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // All six parameters are required, so a caller without a timing or environment must pass None
    // explicitly.
    static const bind::Params<6> params{
        "translate", {"sol_agg", "indices", "counts", "energies", "timing", "env"}, 6};
    bind::Args<6> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    // Declared outside the lambda, which captures them by reference, so the arrays stay open for
    // the whole build.
    ArrayRead sol_agg, indices, counts, energies;
    std::optional<orvane::Timing> timing;
    const orvane::EnvHandle* given_env = nullptr;
    // The chain stops at the first refusal, so with several bad arguments only the earliest is
    // reported. Each Dtype must agree with the element type the views below are given: f64 with
    // double, u64 with std::uint64_t.
    if (!arg_array(a[0], "sol_agg", Dtype::f64, 2, sol_agg) || !arg_array(a[1], "indices", Dtype::u64, 1, indices) ||
        !arg_array(a[2], "counts", Dtype::u64, 1, counts) || !arg_array(a[3], "energies", Dtype::f64, 1, energies) ||
        !arg_opt_timing(a[4], "timing", timing) || !arg_opt_environment(a[5], "env", given_env))
        return nullptr;
    return bind::guarded([&]() -> PyObject* {
        const auto env = given_or_active(given_env);
        // The environment comes first, so a call with neither an environment nor contiguous arrays
        // reports the missing environment.
        if (!env || !check_contiguous({&sol_agg, &counts, &indices, &energies})) return nullptr;
        // The builder takes counts before indices, the reverse of the Python order. Both are views
        // of std::uint64_t, so swapping them would still compile and would use positions as
        // occurrence counts. A 2 by 3 sol_agg arrives as two rows of three columns.
        auto solution = orvane::numpy_samples_to_solution(
            strided_table<double>(sol_agg), strided_vector<std::uint64_t>(counts),
            strided_vector<std::uint64_t>(indices), strided_vector<double>(energies), std::move(timing), *env);
        if (!solution) return raise(solution.error());
        return new_solution(std::move(*solution));
    });
}

}  // namespace py
