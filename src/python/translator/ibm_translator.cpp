// orvane._core.translator.IbmTranslator: IBM sampler results into solutions.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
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
#include "translator/solution/ibm_samples.hpp"

namespace py {
namespace {

/// A sequence (no str) of sequences of integers (index protocol, signed
/// 64-bit: wider ones raise OverflowError), stored one row after another.
bool arg_int_rows(PyObject* o, const char* name, orvane::IntRows& out) {
    // Reserves one end per row. The total number of values isn't known yet, so `values` grows as
    // the rows are read.
    out.ends.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* row) {
        // The same `name` is used for the outer sequence, the rows and their items, so an error at
        // any depth points to the argument the caller passed.
        const bool read = bind::for_each_item(row, name, [&](PyObject* item) {
            std::int64_t v = 0;
            if (!bind::arg_i64(item, name, v)) return false;
            out.values.push_back(v);
            return true;
        });
        // Each end is the running total of values: [[1, 0], [1]] gives values 1, 0, 1 and ends 2,
        // 3, so a row starts at the previous end, or at 0 for the first. An empty row repeats the
        // previous end. Rows of unequal length are accepted here.
        out.ends.push_back(out.values.size());
        // After a bad item the end has still been recorded, but the false returned here stops the
        // outer loop and the caller discards `out`.
        return read;
    });
}

/// A sequence (no str) of Variable objects, their references in order.
bool arg_variables(PyObject* o, const char* name, std::vector<orvane::VarRef>& out) {
    out.reserve(bind::known_length(o));
    return bind::for_each_item(o, name, [&](PyObject* item) {
        // A null result means that the item is not a Variable, which becomes a type error naming
        // both the argument and the expected type.
        const orvane::VarRef* ref = variable_of(item);
        if (ref == nullptr) return bind::fail_arg_type(name, item, "Variable");
        out.push_back(*ref);
        return true;
    });
}

constexpr char translate_doc[] = "translate(samples, orderings, energies, counts, timing=None, env=None)\n--\n\n";
// Takes plain Python sequences where the DWave counterpart takes numpy arrays, so each value is
// converted one by one into C++ vectors before the conversion starts.
PyObject* translate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // These positions are the indices into `a` below. The first four arguments are required;
    // `timing` and `env` can be left out.
    static const bind::Params<6> params{
        "translate", {"samples", "orderings", "energies", "counts", "timing", "env"}, 4};
    bind::Args<6> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    // Conversions in the guard too: the rows are copied, and their size is the caller's.
    return bind::guarded([&]() -> PyObject* {
        orvane::IntRows samples;
        std::vector<orvane::VarRef> orderings;
        std::vector<double> energies;
        std::vector<std::uint64_t> counts;
        std::optional<orvane::Timing> timing;
        const orvane::EnvHandle* given_env = nullptr;
        // Reads the arguments in signature order and stops at the first failure. The vectors are
        // locals, so whatever was already read is freed on return.
        if (!arg_int_rows(a[0], "samples", samples) || !arg_variables(a[1], "orderings", orderings) ||
            !arg_floats(a[2], "energies", energies) || !arg_counts(a[3], "counts", counts) ||
            !arg_opt_timing(a[4], "timing", timing) || !arg_opt_environment(a[5], "env", given_env))
            return nullptr;
        // Looked up after the arguments have been read, so a value of the wrong type is reported
        // before a missing environment.
        const auto env = given_or_active(given_env);
        if (!env) return nullptr;
        // `timing` is moved into the conversion and must not be used afterwards, while the sample
        // vectors remain locals that live until this lambda returns.
        auto solution =
            orvane::ibm_samples_to_solution(samples, orderings, energies, counts, std::move(timing), *env);
        // The conversion reports failure as a value; raise turns it into the Python exception and
        // returns the nullptr that signals it to the interpreter.
        if (!solution) return raise(solution.error());
        return new_solution(std::move(*solution));
    });
}

constexpr auto to_ek_doc = bind::join_doc(
    "to_ek(result, quadratic_program", to_ek_pieces::signature_end,
    "Convert the result of an IBM sampler run into a `Solution`.\n\n"
    "Each measured bitstring becomes a row with its count; its rightmost\n"
    "character is the value of the quadratic program's first variable, and its\n"
    "raw energy is the program's objective value of that assignment.\n\n"
    "Parameters\n"
    "----------\n"
    "result : PrimitiveResult\n"
    "    The result of the sampler run; its first entry holds the measured\n"
    "    bitstrings under `data.meas`.\n"
    "quadratic_program : QuadraticProgram\n"
    "    The program that was sampled; its variables name the bit positions.\n",
    to_ek_pieces::timing_and_env, to_ek_pieces::returns_solution,
    "    The result as a solution.\n\n"
    "Raises\n"
    "------\n"
    "NoActiveEnvironmentFoundError\n"
    "    If `env` is omitted and no environment is active.\n"
    "SolutionTranslationError\n"
    "    If the samples do not fit the environment's variables.\n"
    "SampleIncorrectLengthError\n"
    "    If a bitstring's length differs from the number of variables.\n"
    "ModelVtypeError\n"
    "    If a variable type does not fit the samples.");
// Two argument names match the 2 in the type. OmittedEnv::active is stated explicitly to choose
// how an omitted `env` is treated, so keep it in step with the docstring above, which promises an
// error if no environment is active. The record is constexpr because result_to_ek takes it as a
// template argument.
constexpr ResultToEk<2> to_ek_record{{"result", "quadratic_program"}, snippets::ibm_to_ek, OmittedEnv::active};

constexpr char ibm_translator_doc[] =
    "Utility class for converting IBM sampler results into solutions.\n\n"
    "This class converts the result of an IBM (qiskit-style) sampler run over a\n"
    "`QuadraticProgram` into a `Solution` over the variables of an environment.\n\n"
    "Examples\n"
    "--------\n"
    ">>> import orvane as ov\n"
    ">>> eks = ov.translator.IbmTranslator.to_ek(result, quadratic_program)";

// translate is a function of its own, whereas to_ek is generated from the record above, so a
// change to its arguments belongs in that record and its docstring. The empty entry ends the
// table.
PyMethodDef ibm_translator_methods[] = {
    bind::staticmethod_fastcall<translate>("translate", translate_doc),
    bind::staticmethod_fastcall<result_to_ek<to_ek_record>>("to_ek", to_ek_doc.data()),
    {},
};

}  // namespace

// Instances are ruled out by constructible being false; both methods are static and need none.
PyTypeObject* ibm_translator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.translator.IbmTranslator",
            .doc = ibm_translator_doc,
            .constructible = false,
            .slots = {{Py_tp_methods, ibm_translator_methods}},
        };
    });
}

}  // namespace py
