// orvane._core.translator.NumpyTranslator: numpy sample arrays into solutions.
#include "python/bind/args.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/table.hpp"
#include "python/module/classes.hpp"
#include "python/translator/result_snippet.hpp"
#include "python/translator/sample_arrays.hpp"

namespace py {
namespace {

// The text is joined at compile time from pieces shared with the to_ek of other translators. Its
// first piece stops inside the parameter list on purpose: signature_end has to follow directly, as
// it supplies the rest of the signature.
constexpr auto to_ek_doc = bind::join_doc(
    "to_ek(result, energies", to_ek_pieces::signature_end,
    "Convert a solution given as numpy arrays into a `Solution`.\n\n"
    "Identical samples are aggregated with numpy: each distinct sample becomes\n"
    "one row, in numpy's sorted order, counted by its occurrences and carrying\n"
    "the energy of its first occurrence. The columns of a sample are taken to\n"
    "be in the order of the environment's variables. The optimisation sense is\n"
    "always taken to be minimisation.\n\n"
    "Parameters\n"
    "----------\n"
    "result : numpy.ndarray\n"
    "    The samples, a two-dimensional array with one row per sample.\n"
    "energies : numpy.ndarray\n"
    "    A one-dimensional array, one energy per sample.\n",
    to_ek_pieces::timing_and_env, to_ek_pieces::returns_solution,
    "    The result in orvane's solution format.\n\n",
    to_ek_pieces::raises_as_translate, "NumpyTranslator", to_ek_pieces::raises_end);
// The record is a template argument of result_to_ek in the method table, so it must remain a
// constant expression. Its names follow the order of the signature at the start of to_ek_doc;
// change both together.
constexpr ResultToEk<2> to_ek_record{{"result", "energies"}, snippets::numpy_to_ek};

constexpr char numpy_translator_doc[] =
    "Utility class for converting numpy arrays into solutions.\n\n"
    "This class converts a result given as numpy arrays, the samples and\n"
    "their energies, into a `Solution`.\n\n"
    "Examples\n"
    "--------\n"
    ">>> import orvane as ov\n"
    ">>> eks = ov.translator.NumpyTranslator.to_ek(result, energies)\n\n"
    "Here `result` and `energies` are numpy arrays.";

// CPython keeps pointers into this table and its docstrings, so they need static storage. The
// empty last entry ends the table; without it the scan for methods would run past the array.
PyMethodDef numpy_translator_methods[] = {
    bind::staticmethod_fastcall<translate_sample_arrays>("translate", translate_sample_arrays_doc),
    bind::staticmethod_fastcall<result_to_ek<to_ek_record>>("to_ek", to_ek_doc.data()),
    {},
};

}  // namespace

// The class is not constructible and serves only as a namespace: both of its methods are static
// and take no instance.
PyTypeObject* numpy_translator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.translator.NumpyTranslator",
            .doc = numpy_translator_doc,
            .constructible = false,
            .slots = {{Py_tp_methods, numpy_translator_methods}},
        };
    });
}

}  // namespace py
