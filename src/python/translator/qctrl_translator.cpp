// orvane._core.translator.QctrlTranslator: QCTRL results into solutions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/environment/objects.hpp"
#include "python/module/classes.hpp"
#include "python/solution/solution.hpp"
#include "python/solution/solution_errors.hpp"
#include "python/solution/timing.hpp"
#include "python/translator/result_args.hpp"
#include "python/translator/result_snippet.hpp"
#include "python/translator/translation_errors.hpp"
#include "translator/solution/qctrl_samples.hpp"

namespace py {
namespace {

/// Calls `add(key, value)` for each item of the dict argument `o` in the
/// dict's order: keys str, values non-negative integers through
/// bind::extract_non_negative. Stops at the first failure (error set).
template <class Add>
bool read_count_dict(PyObject* o, const char* name, Add&& add) {
    // The key is read before the value, and a failure in either is reported under the dict's
    // argument name. Returning false ends the walk, so items already passed to `add` stay added.
    // `add` gets a view of the key's text and must copy it if it keeps it.
    return bind::for_each_dict_item(o, name, [&](PyObject* key, PyObject* value) {
        std::string_view text;
        std::uint64_t number = 0;
        if (!bind::arg_str(key, name, text) || !bind::extract_non_negative(value, name, number)) return false;
        add(text, number);
        return true;
    });
}

/// The four result entries as translate receives them; an entry given as
/// None is absent.
struct QctrlArgs {
    // Records which entries were given, not whether they are valid. A None is no failure in read;
    // translate refuses it later through check_qctrl_entries.
    orvane::QctrlEntries present;
    // Stays empty both for an absent entry and for an empty dict; only the flags in `present` tell
    // the two apart.
    orvane::BitstringCounts distribution;
    orvane::KeyPositions index_map;

    // Reads the first four slots of `a`, which must be non-null and in the order of translate's
    // parameters. Returns false with the error set at the first entry of the wrong type, and the
    // members may then be partly filled.
    bool read(PyObject* const* a) {
        // These two locals exist only so that the type of the entries is checked; their values are
        // dropped on return.
        std::string_view bitstring;
        double cost = 0.0;
        // All four flags are set before any conversion, because each one decides whether its entry
        // is converted at all. With a cost of None, its flag is false, arg_f64 is skipped and the
        // remaining entries are still read.
        present.solution_bitstring = a[0] != Py_None;
        present.solution_bitstring_cost = a[1] != Py_None;
        present.final_bitstring_distribution = a[2] != Py_None;
        present.variables_to_bitstring_index_map = a[3] != Py_None;
        return (!present.solution_bitstring || bind::arg_str(a[0], "solution_bitstring", bitstring)) &&
               (!present.solution_bitstring_cost || bind::arg_f64(a[1], "solution_bitstring_cost", cost)) &&
               (!present.final_bitstring_distribution ||
                read_count_dict(a[2], "final_bitstring_distribution",
                                [&](std::string_view bits, std::uint64_t count) { distribution.add(bits, count); })) &&
               (!present.variables_to_bitstring_index_map ||
                read_count_dict(a[3], "variables_to_bitstring_index_map",
                                [&](std::string_view key, std::uint64_t position) {
                                    // The key is copied because the view belongs to the dict's key
                                    // object. Entries are appended in dict order and never merged,
                                    // so \"q[2]\" and \"x[2]\" both stay in the list, and their
                                    // order is what lets the later one count.
                                    index_map.emplace_back(std::string(key), position);
                                }));
    }
};

// CPython takes the part before the \"--\" line as the text signature, so it must begin with the
// method's name and agree with the names and order in `params`.
constexpr char translate_doc[] =
    "translate(solution_bitstring, solution_bitstring_cost, final_bitstring_distribution, "
    "variables_to_bitstring_index_map, timing=None, env=None)\n--\n\n"
    "Convert the entries of a QCTRL result into a `Solution`.\n\n"
    "Each bitstring of the distribution becomes one row, in the dict's order,\n"
    "with its count. A variable key feeds the column of the environment given\n"
    "by the first number in brackets in it (\"q[2]\" feeds column 2; of two\n"
    "keys with one number, the later one counts); the column takes the\n"
    "character of the bitstring at the key's bit position, counted from the\n"
    "left, as its value.\n\n"
    "Parameters\n"
    "----------\n"
    "solution_bitstring : str or None\n"
    "    The best bitstring; it must be present but is not used.\n"
    "solution_bitstring_cost : float or None\n"
    "    Its cost; it must be present but is not used.\n"
    "final_bitstring_distribution : dict[str, int] or None\n"
    "    Each measured bitstring with its count.\n"
    "variables_to_bitstring_index_map : dict[str, int] or None\n"
    "    Each variable key with its bit position.\n"
    "timing : Timing, optional\n"
    "    The timing of the run that produced the result.\n"
    "env : Environment, optional\n"
    "    The environment of the model; the active environment when omitted.\n\n"
    "Returns\n"
    "-------\n"
    "Solution\n"
    "    One row per bitstring over the environment's variables, with counts,\n"
    "    minimising.\n\n"
    "Raises\n"
    "------\n"
    "NoActiveEnvironmentFoundError\n"
    "    If `env` is omitted and no environment is active.\n"
    "SolutionTranslationError\n"
    "    If one of the four entries is None.\n"
    "SampleIncorrectLengthError\n"
    "    If a bitstring's length differs from the number of variables.\n"
    "ValueError\n"
    "    If a count or a bit position is negative.";
// Works in two stages: first all arguments are converted to C++ values, then the environment is
// found, the entries are checked for presence and the solution is built. A wrong type is therefore
// reported before a missing entry or environment.
PyObject* translate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The final 4 is the number of required arguments: the four entries must be passed, even if as
    // None, while timing and env may be left out.
    static const bind::Params<6> params{"translate",
                                        {"solution_bitstring", "solution_bitstring_cost",
                                         "final_bitstring_distribution", "variables_to_bitstring_index_map",
                                         "timing", "env"},
                                        4};
    bind::Args<6> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    QctrlArgs result;
    std::optional<orvane::Timing> timing;
    const orvane::EnvHandle* given_env = nullptr;
    if (!result.read(a.data()) || !arg_opt_timing(a[4], "timing", timing) ||
        !arg_opt_environment(a[5], "env", given_env))
        return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // The environment comes before the presence check, so a call with no active environment
        // and a None entry reports the environment. A null result means the error is already set.
        const auto env = given_or_active(given_env);
        if (!env) return nullptr;
        // This has to precede the conversion: an absent distribution or index map is merely an
        // empty container by now, and would otherwise pass for an empty dict.
        if (const auto present = orvane::check_qctrl_entries(result.present); !present)
            return raise(present.error());
        // `timing` is moved from here and must not be used afterwards. The distribution and the
        // index map are passed as they were filled, in dict order.
        auto solution =
            orvane::qctrl_samples_to_solution(result.distribution, result.index_map, std::move(timing), *env);
        if (!solution) return raise(solution.error());
        return new_solution(std::move(*solution));
    });
}

// `result.get` gives None for a missing key, so a result without, say, 'solution_bitstring_cost'
// takes the same route as an explicit None: its flag in QctrlArgs is false and translate raises
// the translation error.
constexpr auto to_ek_doc = bind::join_doc(
    "to_ek(result", to_ek_pieces::signature_end,
    "Convert a QCTRL result into a `Solution`.\n\n"
    "The entries 'solution_bitstring', 'solution_bitstring_cost',\n"
    "'final_bitstring_distribution' and 'variables_to_bitstring_index_map' are\n"
    "read with `result.get` and passed to `QctrlTranslator.translate`.\n\n"
    "Parameters\n"
    "----------\n"
    "result : dict\n"
    "    The result of a QCTRL run.\n",
    to_ek_pieces::timing_and_env, to_ek_pieces::returns_solution,
    "    The result in orvane's solution format.\n\n",
    to_ek_pieces::raises_as_translate, "QctrlTranslator", to_ek_pieces::raises_end);
// One name, since the four entries are taken out of the single `result` object. As a template
// argument of result_to_ek, the record must be a constant expression.
constexpr ResultToEk<1> to_ek_record{{"result"}, snippets::qctrl_to_ek};

constexpr char qctrl_translator_doc[] =
    "Utility class for converting QCTRL results into solutions.\n\n"
    "This class converts the result of a QCTRL solver or sampler into a\n"
    "`Solution`, for work with QCTRL solvers and samplers.\n\n"
    "Examples\n"
    "--------\n"
    ">>> import orvane as ov\n"
    ">>> eks = ov.translator.QctrlTranslator.to_ek(qctrl_result)";

// to_ek_doc is an object made by join_doc, hence the data() call, while translate_doc is a plain
// array. The empty entry marks the end for CPython.
PyMethodDef qctrl_translator_methods[] = {
    bind::staticmethod_fastcall<translate>("translate", translate_doc),
    bind::staticmethod_fastcall<result_to_ek<to_ek_record>>("to_ek", to_ek_doc.data()),
    {},
};

}  // namespace

// No basicsize or dealloc slot is given, as the class has no instances and holds no state of its
// own.
PyTypeObject* qctrl_translator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.translator.QctrlTranslator",
            .doc = qctrl_translator_doc,
            .constructible = false,
            .slots = {{Py_tp_methods, qctrl_translator_methods}},
        };
    });
}

}  // namespace py
