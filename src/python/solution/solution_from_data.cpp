// Solution.from_dict, Solution.from_dicts and Solution.from_counts.
//
// Every argument is converted first, in the order of the signature; then
// the body runs the shared construction steps (core/solution/construction.hpp)
// around the rows of its kind. Conversion and body both run in the guard:
// reading a Variable key's name locks its environment. Nothing is published
// before every step succeeded.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/solution/bitstring_counts.hpp"
#include "core/solution/construction.hpp"
#include "core/solution/sample_dicts.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/doc.hpp"
#include "python/bind/guard.hpp"
#include "python/environment/env_errors.hpp"
#include "python/environment/objects.hpp"
#include "python/model/model.hpp"
#include "python/model/sense.hpp"
#include "python/solution/column_args.hpp"
#include "python/solution/sample_dicts.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/solution_members.hpp"
#include "python/solution/timing.hpp"

namespace py {
namespace {

using orvane::ConstructionArgs;
using orvane::Solution;

/// Present: neither omitted nor None.
bool given(PyObject* o) { return o != nullptr && o != Py_None; }

// Tells three cases apart: an absent model succeeds with a null out, a Model succeeds with a
// pointer to its handle, and any other object fails with a type error. The pointer is borrowed, so
// the Python argument has to stay alive while out is in use.
bool arg_opt_model(PyObject* o, const char* name, const orvane::ModelHandle*& out) {
    out = nullptr;
    if (!given(o)) return true;
    out = model_of(o);
    return out != nullptr || bind::fail_arg_type(name, o, "Model");
}

/// env, model, timing and sense at the given argument positions.
struct Common {
    // Holds env and model after arg_common; the sense is filled in separately by each constructor.
    ConstructionArgs args;
    std::optional<orvane::Timing> timing;
};

// Converts the three arguments that sit at positions 1 to 3 in all three constructors. The sense
// is left out because its position varies: it is argument 5 in from_dict and from_dicts but 4 in
// from_counts, and converting it here would break the rule that the first wrong argument in
// signature order is the one reported.
bool arg_common(PyObject* env, PyObject* model, PyObject* timing, Common& out) {
    return arg_opt_environment(env, "env", out.args.env) && arg_opt_model(model, "model", out.args.model) &&
           arg_opt_timing(timing, "timing", out.timing);
}

/// The construction around `rows(env, sense)`: the argument conflicts,
/// `own_checks()`, the environment, the sense, the rows, the evaluation on
/// the model; a new Solution object, or the first failure raised.
template <class OwnChecks, class Rows>
PyObject* construct(const ConstructionArgs& args, OwnChecks&& own_checks, Rows&& rows) {
    // Conflicting arguments come first, so a call that gives both env and model and also has a
    // wrong number of counts reports the conflict.
    if (auto ok = orvane::check_construction_args(args); !ok) return raise(ok.error());
    // The constructor's own checks need no environment. Running them before it is resolved means
    // that their error wins over a missing environment.
    if (auto ok = own_checks(); !ok) return raise(ok.error());
    auto env = orvane::resolve_environment(args);
    if (!env) return raise(env.error());
    // The rows can be built only now, since they take the resolved environment and the sense. The
    // callback runs at most once, which from_counts relies on when it moves its energies out.
    std::expected<Solution, orvane::SolutionError> built = rows(*env, orvane::construction_sense(args));
    if (!built) return raise(built.error());
    // The record is moved through the evaluation step, and the Python object is made from what
    // comes back. If the evaluation fails, the record is dropped and no Solution object ever
    // existed.
    auto evaluated = orvane::evaluate_on_model(args, std::move(*built));
    if (!evaluated) return raise(evaluated.error());
    return new_solution(std::move(*evaluated));
}

// For constructors without counts to compare: from_dict builds its one-element count list itself,
// and from_counts reads each count together with its bitstring.
std::expected<void, orvane::SolutionError> no_checks() { return {}; }

// Docstring pieces of the three constructors.
constexpr char model_or_environment[] =
    "If a Model is passed, the solution will be evaluated immediately. Otherwise,\n"
    "there has to be an environment present to determine the correct variable types.\n";
// Ends right after the "model" heading on purpose. Each constructor supplies the indented
// description next, as one speaks of "the sample" and the others of "the samples".
constexpr char env_and_model_params[] =
    "env : Environment, optional\n"
    "    The environment the variable types shall be determined from.\n"
    "model : Model, optional\n";
constexpr char sense_param[] =
    "sense : Sense, optional\n"
    "    The optimization sense. Defaults to the model's sense, else `Sense.Min`.\n";
// The last line is a bare exception heading, so the piece that follows in join_doc has to be its
// indented description.
constexpr char raises_no_environment[] =
    "Raises\n"
    "------\n"
    "NoActiveEnvironmentFoundError\n"
    "    If neither an environment nor a model is given and no environment is active.\n"
    "SampleIncorrectLengthError\n";
// Shared by the two dict constructors. from_counts lists its errors itself, because its keys are
// bitstrings and cannot be Variable objects.
constexpr char dict_value_errors[] =
    "SampleIncompatibleVtypeError\n"
    "    If a value does not fit the type of its variable.\n"
    "VariableNotExistingError\n"
    "    If a `Variable` key's variable has been removed.\n"
    "EvaluationError\n"
    "    If the evaluation on the model fails.\n";
// Stops without a full stop so that the sentence can go on: from_dict closes it with ".",
// from_dicts adds the condition on the number of counts.
constexpr char dict_type_and_value_errors[] =
    "TypeError\n"
    "    If a key is neither a `str` nor a `Variable`, or an argument has the wrong type.\n"
    "ValueError\n"
    "    If `env` and `model`, or `sense` and `model`, are given together";

}  // namespace

namespace solution_members {

// The pieces are joined at compile time into an object with static storage. The first line up to
// "--" is the signature part of the docstring, so it has to be kept in step with the names in
// params below.
constexpr auto from_dict_text = bind::join_doc(
    "from_dict(data, env=None, model=None, timing=None, counts=None, sense=None, energy=None)\n--\n\n"
    "Create a `Solution` from a dict that maps variables or variable names to their\n"
    "assigned values.\n\n",
    model_or_environment,
    "\n"
    "Parameters\n"
    "----------\n"
    "data : dict[Variable | str, float | int]\n"
    "    The sample that shall be part of the solution.\n",
    env_and_model_params,
    "    A model to evaluate the sample with.\n"
    "timing : Timing, optional\n"
    "    The runtime of the algorithm that produced the sample.\n"
    "counts : int, optional\n"
    "    How often the sample occurred. Defaults to 1.\n",
    sense_param,
    "energy : float, optional\n"
    "    The raw energy of the sample as given by the algorithm.\n\n"
    "Returns\n"
    "-------\n"
    "Solution\n"
    "    The solution object created from the given sample.\n\n",
    raises_no_environment,
    "    If a variable of the environment has no value in the sample.\n"
    "SampleUnexpectedVariableError\n"
    "    If the sample names a variable that the environment does not hold.\n",
    dict_value_errors,
    dict_type_and_value_errors,
    ".");
// Points into from_dict_text, which lives as long as the program, so the pointer never dangles.
const char* const from_dict_doc = from_dict_text.data();

// Builds a solution of one sample through the same Solution::from_dicts as the list form, by
// wrapping the single count and energy in one-element vectors. The first parameter is unnamed
// because the call uses no existing solution.
PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<7> params{
        "from_dict", {"data", "env", "model", "timing", "counts", "sense", "energy"}, 1};
    bind::Args<7> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        orvane::SampleDicts data;
        Common common;
        std::optional<std::uint64_t> count;
        std::optional<double> energy;
        // The chain follows the signature and stops at the first failure, with that error set.
        // emplace() runs only for an argument that is given, so an omitted or None count or energy
        // leaves its optional empty; the default is applied later.
        const bool converted =
            arg_sample_dict(a[0], "data", data) && arg_common(a[1], a[2], a[3], common) &&
            (!given(a[4]) || bind::arg_u64(a[4], "counts", count.emplace())) &&
            arg_opt_sense(a[5], "sense", common.args.sense) &&
            (!given(a[6]) || bind::arg_f64(a[6], "energy", energy.emplace()));
        if (!converted) return nullptr;
        return construct(common.args, no_checks, [&](const orvane::EnvHandle& env, orvane::Sense sense) {
            // An absent energy has to stay an empty optional, which is different from a vector
            // holding 0.
            std::optional<std::vector<double>> energies;
            if (energy) energies.emplace(1, *energy);
            // With counts=5 and energy=-2.5 this passes {5} and {-2.5}; with neither it passes {1}
            // and no energies.
            return Solution::from_dicts(data, env, std::vector<std::uint64_t>{count.value_or(1)}, energies, sense,
                                        common.timing);
        });
    });
}

constexpr auto from_dicts_text = bind::join_doc(
    "from_dicts(data, env=None, model=None, timing=None, counts=None, sense=None, energies=None)\n--\n\n"
    "Create a `Solution` from multiple dicts that map variables or variable names to their\n"
    "assigned values.\n\n",
    model_or_environment,
    "\n"
    "Samples that assign the same values to every variable become one row whose\n"
    "count is the sum of their counts; the row keeps the energy of the first of them.\n\n"
    "Parameters\n"
    "----------\n"
    "data : list[dict[Variable | str, float | int]]\n"
    "    The samples that shall be part of the solution.\n",
    env_and_model_params,
    "    A model to evaluate the samples with.\n"
    "timing : Timing, optional\n"
    "    The runtime of the algorithm that produced the samples.\n"
    "counts : list[int], optional\n"
    "    How often each sample occurred. Defaults to 1 for every sample.\n",
    sense_param,
    "energies : list[float], optional\n"
    "    The raw energy of each sample as given by the algorithm.\n\n"
    "Returns\n"
    "-------\n"
    "Solution\n"
    "    The solution object created from the given samples.\n\n",
    raises_no_environment,
    "    If a variable of the environment has no value in a sample.\n"
    "SampleUnexpectedVariableError\n"
    "    If a sample names a variable that the environment does not hold.\n",
    dict_value_errors,
    "RuntimeError\n"
    "    If `data` is empty.\n",
    dict_type_and_value_errors,
    ", or if the\n"
    "    number of counts differs from the number of samples.\n"
    "OverflowError\n"
    "    If a count is negative or too large, or the counts of one repeated sample\n"
    "    add up to more than 2**64 - 1.");
const char* const from_dicts_doc = from_dicts_text.data();

// The list form: counts and energies are lists that run parallel to the samples.
PyObject* from_dicts(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<7> params{
        "from_dicts", {"data", "env", "model", "timing", "counts", "sense", "energies"}, 1};
    bind::Args<7> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        orvane::SampleDicts data;
        Common common;
        // Left empty when the argument is omitted or None, and handed on that way; the default of
        // 1 per sample is not filled in here, unlike in from_dict.
        std::optional<std::vector<std::uint64_t>> counts;
        std::optional<std::vector<double>> energies;
        const bool converted =
            arg_sample_dicts(a[0], "data", data) && arg_common(a[1], a[2], a[3], common) &&
            (!given(a[4]) || arg_u64s(a[4], "counts", counts.emplace())) &&
            arg_opt_sense(a[5], "sense", common.args.sense) &&
            (!given(a[6]) || arg_floats(a[6], "energies", energies.emplace()));
        if (!converted) return nullptr;
        // The number of counts is compared with the number of samples before the environment is
        // resolved. Three samples with counts=[1, 2] therefore fail on the counts even when no
        // environment is active.
        return construct(
            common.args, [&] { return orvane::check_counts_length(counts, data.size()); },
            [&](const orvane::EnvHandle& env, orvane::Sense sense) {
                return Solution::from_dicts(data, env, counts, energies, sense, common.timing);
            });
    });
}

// The signature line shows bit_order=... as a placeholder; the real default is the "RTL" set in
// from_counts, and the parameter text below repeats it. All of these have to change together.
constexpr auto from_counts_text = bind::join_doc(
    "from_counts(data, env=None, model=None, timing=None, sense=None, bit_order=..., energies=None)\n--\n\n"
    "Create a `Solution` from a dict that maps measured bitstrings to counts.\n\n",
    model_or_environment,
    "Only applicable to binary or spin models.\n\n"
    "Each character of a bitstring is the value of one variable: \"0\" gives 0 for a\n"
    "Binary variable and +1 for a Spin variable, \"1\" gives 1 and -1.\n\n"
    "Parameters\n"
    "----------\n"
    "data : dict[str, int]\n"
    "    The measured bitstrings and how often each was measured.\n",
    env_and_model_params,
    "    A model to evaluate the samples with.\n"
    "timing : Timing, optional\n"
    "    The runtime of the algorithm that produced the samples.\n",
    sense_param,
    "bit_order : str, default \"RTL\"\n"
    "    \"RTL\" when the last character belongs to the first variable, \"LTR\" when\n"
    "    the first character does.\n"
    "energies : list[float], optional\n"
    "    The raw energy of each bitstring as given by the algorithm.\n\n"
    "Returns\n"
    "-------\n"
    "Solution\n"
    "    The solution object created from the given bitstrings.\n\n",
    raises_no_environment,
    "    If a bitstring's length differs from the number of variables.\n"
    "EvaluationError\n"
    "    If the evaluation on the model fails.\n"
    "TypeError\n"
    "    If an argument has the wrong type.\n"
    "ValueError\n"
    "    If `env` and `model`, or `sense` and `model`, are given together, if the\n"
    "    environment holds a variable that is neither Binary nor Spin, if `bit_order`\n"
    "    is neither \"RTL\" nor \"LTR\", or if a bitstring holds a character other\n"
    "    than \"0\" and \"1\".\n"
    "OverflowError\n"
    "    If a count is negative or too large.");
// Like the other two, a plain pointer into static text, matching the extern declaration in the
// header.
const char* const from_counts_doc = from_counts_text.data();

// Builds the rows from measured bitstrings, where each key carries its own count, so there is no
// counts argument and sense moves up to position 4.
PyObject* from_counts(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<7> params{
        "from_counts", {"data", "env", "model", "timing", "sense", "bit_order", "energies"}, 1};
    bind::Args<7> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        orvane::BitstringCounts data;
        Common common;
        // A view is enough here: it refers to the literal or to the caller's str, and it is used
        // only during this call.
        std::string_view bit_order = "RTL";
        std::optional<std::vector<double>> energies;
        // bit_order is tested against nullptr and not with given(), so None does not stand for the
        // default: it goes to arg_str like any other value. Energies do accept None as omitted.
        const bool converted = arg_bitstring_counts(a[0], "data", data) && arg_common(a[1], a[2], a[3], common) &&
                               arg_opt_sense(a[4], "sense", common.args.sense) &&
                               (a[5] == nullptr || bind::arg_str(a[5], "bit_order", bit_order)) &&
                               (!given(a[6]) || arg_floats(a[6], "energies", energies.emplace()));
        if (!converted) return nullptr;
        return construct(common.args, no_checks, [&](const orvane::EnvHandle& env, orvane::Sense sense) {
            // The bit order is passed on as plain text, and a bad value comes back as a
            // SolutionError that construct raises. Under "RTL" the last character belongs to the
            // first variable, so "10" gives a first Binary variable 0 and a second one 1.
            return Solution::from_counts(data, env, bit_order, std::move(energies), sense, common.timing);
        });
    });
}

}  // namespace solution_members
}  // namespace py
