// orvane._core.translator.AwsTranslator: AWS Braket results into solutions.
#include "python/bind/args.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/translator/result_snippet.hpp"
#include "python/translator/sample_arrays.hpp"

namespace py {
namespace {

// Exposes a class of static methods that turn an AWS result into a solution, with no conversion
// logic of its own. to_ek is an instance of the shared result_to_ek template, set up by a record
// that names the leading argument and the Python snippet to run, while translate is bound directly
// to the shared translate_sample_arrays. The method table ties both to their docstrings, and the
// class function at the end hands that table to the type.
constexpr auto to_ek_doc = bind::join_doc(
    "to_ek(aws_result", to_ek_pieces::signature_end,
    "Convert an AWS Braket result into a `Solution`.\n\n"
    "Identical samples are aggregated with numpy: each distinct sample becomes\n"
    "one row, in numpy's sorted order, counted by its occurrences and carrying\n"
    "the energy of its first occurrence. The columns of a sample are taken to\n"
    "be in the order of the environment's variables.\n\n"
    "Parameters\n"
    "----------\n"
    "aws_result : dict\n"
    "    The result, with the samples under 'samples' and a numpy array of\n"
    "    their energies under 'energies'.\n",
    to_ek_pieces::timing_and_env, to_ek_pieces::returns_solution,
    "    The result in orvane's solution format.\n\n",
    to_ek_pieces::raises_as_translate, "AwsTranslator", to_ek_pieces::raises_end);
// Must be constexpr, as it is a template argument of result_to_ek in the method table. The 1 has
// to equal the number of names in the braces.
constexpr ResultToEk<1> to_ek_record{{"aws_result"}, snippets::aws_to_ek};

constexpr char aws_translator_doc[] =
    "Utility class for converting AWS results into solutions.\n\n"
    "This class converts the result of an AWS solver or sampler into a\n"
    "`Solution`, for work with AWS solvers and samplers.\n\n"
    "Examples\n"
    "--------\n"
    ">>> import orvane as ov\n"
    ">>> eks = ov.translator.AwsTranslator.to_ek(aws_result)";

// The empty entry ends the table for CPython, so new methods go before it.
PyMethodDef aws_translator_methods[] = {
    bind::staticmethod_fastcall<translate_sample_arrays>("translate", translate_sample_arrays_doc),
    bind::staticmethod_fastcall<result_to_ek<to_ek_record>>("to_ek", to_ek_doc.data()),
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
