// orvane._core.translator.CqmTranslator: dimod constrained quadratic models
// into models and back, by way of LP text.
#include <string_view>
#include <utility>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/model/model.hpp"
#include "python/module/classes.hpp"
#include "python/translator/embedded_snippet.hpp"
#include "python/translator/translation_errors.hpp"
#include "translator/lp/lp_reader.hpp"

namespace py {
namespace {

using bind::Ref;

// Converts models in both directions with LP text as the common form, so neither direction maps
// variables or constraints itself. from_ek leaves the whole job to an embedded snippet and returns
// what that yields. to_ek is split: a snippet has dimod write the text, then the C++ LP reader
// parses it into a new model. Errors from Python code pass through as they are, while reader
// errors are raised as exceptions at the end.
constexpr char from_ek_doc[] =
    "from_ek(model)\n--\n\n"
    "Convert a symbolic `Model` into a dimod `ConstrainedQuadraticModel`.\n\n"
    "The model is written as LP text, which dimod's LP reader turns into a CQM.\n\n"
    "Parameters\n"
    "----------\n"
    "model : Model\n"
    "    The model to convert.\n\n"
    "Returns\n"
    "-------\n"
    "dimod.ConstrainedQuadraticModel\n"
    "    The CQM that dimod reads from the model's LP text.\n\n"
    "Raises\n"
    "------\n"
    "TranslationError\n"
    "    If the model cannot be written as LP text.";
// The argument isn't checked to be a Model here; it goes to the snippet as given, and an exception
// raised there reaches the caller unchanged.
PyObject* from_ek(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"from_ek", {"model"}, 1};
    bind::Args<1> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // The array borrows the caller's reference, which stays valid for the duration of this
        // call, so no Ref is needed.
        PyObject* const call[] = {a[0]};
        return run_embedded_snippet(snippets::cqm_from_ek, call);
    });
}

constexpr char to_ek_doc[] =
    "to_ek(cqm)\n--\n\n"
    "Convert a dimod `ConstrainedQuadraticModel` into a symbolic `Model`.\n\n"
    "dimod writes the CQM as LP text, which is read into a model in a new\n"
    "environment.\n\n"
    "Parameters\n"
    "----------\n"
    "cqm : dimod.ConstrainedQuadraticModel\n"
    "    The CQM to convert.\n\n"
    "Returns\n"
    "-------\n"
    "Model\n"
    "    The model that the CQM's LP text states.\n\n"
    "Raises\n"
    "------\n"
    "TypeError\n"
    "    If `cqm` is not a ConstrainedQuadraticModel.\n"
    "TranslationError\n"
    "    If the LP text cannot be read.";
// Runs in two stages that fail differently: the snippet leaves a Python exception set, so a null
// result is simply passed on, whereas read_lp returns an error value that still has to be raised.
PyObject* to_ek(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"to_ek", {"cqm"}, 1};
    bind::Args<1> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        PyObject* const call[] = {a[0]};
        // `text` owns the string that `lp` views below, so it must outlive the read_lp call.
        // Passing the snippet's result on without a named Ref would leave the view dangling.
        const Ref text = Ref::steal(run_embedded_snippet(snippets::cqm_to_ek, call));
        if (!text) return nullptr;
        // The text is LP text, never a path to look up, and dimod's.
        std::string_view lp;
        // Fails if the snippet returned something other than a str; the error then names the `cqm`
        // argument, the one the caller knows.
        if (!bind::arg_str(text.get(), "cqm", lp)) return nullptr;
        // The source tag tells the reader that dimod wrote this text, so it should not be dropped
        // or swapped when the call is changed.
        auto model = orvane::read_lp(lp, orvane::LpSource::dimod);
        if (!model) return raise(model.error());
        return new_model(std::move(*model));
    });
}

constexpr char cqm_translator_doc[] =
    "Utility class for converting between dimod models (dimod.BinaryQuadraticModel\n"
    "(CQM)) and symbolic models.\n\n"
    "This class provides static methods to:\n"
    "- Convert a dimod `ConstrainedQuadraticModel` (CQM) into a symbolic `Model`.\n"
    "- Convert a symbolic `Model` into a CQM.\n\n"
    "Examples\n"
    "--------\n"
    ">>> import dimod\n"
    ">>> from orvane._core.translator import CqmTranslator\n"
    ">>> bqm = dimod.generators.gnm_random_bqm(5, 6, \"BINARY\")\n"
    ">>> bqm = bqm.relabel_variables({v: f\"x{v}\" for v in bqm.variables}, inplace=False)\n"
    ">>> cqm = dimod.ConstrainedQuadraticModel.from_bqm(bqm)\n"
    ">>> model = CqmTranslator.to_ek(cqm)\n"
    ">>> cqm_back = CqmTranslator.from_ek(model)";

// Both entries need static docstrings, since the table stores bare pointers to them. The empty
// entry ends the list.
PyMethodDef cqm_translator_methods[] = {
    bind::staticmethod_fastcall<from_ek>("from_ek", from_ek_doc),
    bind::staticmethod_fastcall<to_ek>("to_ek", to_ek_doc),
    {},
};

}  // namespace

// The slot points at the static table above, so methods are added there and not in this spec.
PyTypeObject* cqm_translator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.translator.CqmTranslator",
            .doc = cqm_translator_doc,
            .constructible = false,
            .slots = {{Py_tp_methods, cqm_translator_methods}},
        };
    });
}

}  // namespace py
