// orvane._core.translator.AwsTranslator: AWS Braket results into solutions.
#include "python/bind/args.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/translator/result_snippet.hpp"
#include "python/translator/sample_arrays.hpp"

namespace py {
namespace {

constexpr char to_ek_doc[] =
    "to_ek(aws_result, timing=None, env=None)\n--\n\n"
    "Convert an AWS Braket result into a `Solution`.\n\n"
    "Identical samples are aggregated with numpy: each distinct sample becomes\n"
    "one row, in numpy's sorted order, counted by its occurrences and carrying\n"
    "the energy of its first occurrence. The columns of a sample are taken to\n"
    "be in the order of the environment's variables.\n\n"
    "Parameters\n"
    "----------\n"
    "aws_result : dict\n"
    "    The result, with the samples under 'samples' and a numpy array of\n"
    "    their energies under 'energies'.\n"
    "timing : Timing, optional\n"
    "    The timing object produced while generating the result.\n"
    "env : Environment, optional\n"
    "    The environment of the model for which the result was produced; the\n"
    "    active environment when omitted.\n\n"
    "Returns\n"
    "-------\n"
    "Solution\n"
    "    The result in orvane's solution format.\n\n"
    "Raises\n"
    "------\n"
    "TypeError\n"
    "    If `env` is not an Environment, or `timing` is not a Timing.\n"
    "SolutionTranslationError\n"
    "    As `AwsTranslator.translate` raises it, with its subclasses.";
PyObject* to_ek(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<3> params{"to_ek", {"aws_result", "timing", "env"}, 1};
    bind::Args<3> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    return run_result_snippet(snippets::aws_to_ek, {a[0]}, a[1], a[2]);
}

constexpr char aws_translator_doc[] =
    "Utility class for converting AWS results into solutions.\n\n"
    "This class converts the result of an AWS solver or sampler into a\n"
    "`Solution`, for work with AWS solvers and samplers.\n\n"
    "Examples\n"
    "--------\n"
    ">>> import orvane as ov\n"
    ">>> eks = ov.translator.AwsTranslator.to_ek(aws_result)";

PyMethodDef aws_translator_methods[] = {
    bind::staticmethod_fastcall<translate_sample_arrays>("translate", translate_sample_arrays_doc),
    bind::staticmethod_fastcall<to_ek>("to_ek", to_ek_doc),
    {},
};

}  // namespace

PyTypeObject* aws_translator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.translator.AwsTranslator",
            .doc = aws_translator_doc,
            .constructible = false,
            .slots = {{Py_tp_methods, aws_translator_methods}},
        };
    });
}

}  // namespace py
