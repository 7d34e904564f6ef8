// orvane._core.translator.BqmTranslator: dimod binary quadratic models into
// models and back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/doc.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/model/model.hpp"
#include "python/module/classes.hpp"
#include "python/solution/column_args.hpp"
#include "python/translator/embedded_snippet.hpp"
#include "python/translator/result_args.hpp"
#include "python/translator/quadratic_from_ek.hpp"
#include "python/translator/translation_errors.hpp"
#include "translator/bqm/bqm.hpp"

namespace py {
namespace {

using bind::Ref;
using bind::numpy::ArrayRead;
using bind::numpy::Dtype;

/// The variable type of `vartype` (a str), compared upper-cased with
/// Python's full Unicode rules; nullopt with the error raised otherwise.
std::optional<orvane::Vtype> vartype_of(PyObject* vartype, std::string_view given) {
    // An exact str, so that a subclass cannot redefine upper().
    const Ref text = Ref::steal(PyUnicode_FromObject(vartype));
    if (!text) return std::nullopt;
    // Calling Python's own upper() makes "spin" and "Spin" both arrive at the lookup as "SPIN". A
    // plain ASCII conversion would differ for letters outside ASCII.
    const Ref upper = Ref::steal(PyObject_CallMethod(text.get(), "upper", nullptr));
    if (!upper) return std::nullopt;
    std::string_view upper_text;
    // upper_text is a view of text owned by `upper`, so `upper` has to stay alive until the lookup
    // below has finished.
    if (!bind::arg_str(upper.get(), "vartype", upper_text)) return std::nullopt;
    // Both spellings are passed: the upper-cased one to compare and the caller's own as `given`.
    auto vtype = orvane::bqm_vartype(upper_text, given);
    // The comma expression sets the Python exception, drops the nullptr that raise returns and
    // yields nullopt, which the caller must take as "exception already set".
    if (!vtype) return raise(vtype.error()), std::nullopt;
    return *vtype;
}

/// A new list of str.
PyObject* str_list(const std::vector<std::string>& names) {
    // PyList_New leaves its slots null, so the list must not reach other Python code before the
    // loop has filled each one. An empty `names` gives an empty list.
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(names.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // On failure the early return lets `list` release the partly filled list together with the
        // names already stored; list deallocation accepts null slots.
        PyObject* name = bind::to_str(names[i]);
        if (name == nullptr) return nullptr;
        // PyList_SET_ITEM steals the reference to `name`, so it must not be released here as well.
        // It also doesn't release an old value, which is fine only because the slot is still null.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), name);
    }
    return list.release();
}

constexpr char translate_doc[] =
    "translate(vars, offset, linears, linear_indices, quads, quads_rows, quads_cols, vartype, name=None)\n--\n\n";
// Builds a model from a BQM taken apart into flat arrays. The arguments are first checked for
// type, dtype and dimension, then gathered into a BqmInput for bqm_arrays_to_model. Array lengths
// and index values are not compared here; whatever that function refuses comes back as an error
// and is raised.
PyObject* translate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The positions of these names are the indices into `a` below, so inserting a name shifts each
    // later a[n]. The 8 leaves `name` as the one optional argument.
    static const bind::Params<9> params{"translate",
                                        {"vars", "offset", "linears", "linear_indices", "quads", "quads_rows",
                                         "quads_cols", "vartype", "name"},
                                        8};
    bind::Args<9> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    double offset = 0.0;
    ArrayRead linears, linear_indices, quads, rows, cols;
    std::string_view vartype;
    std::optional<std::string> name;
    // The chain stops at the first failure, whose exception is already set, so the earliest bad
    // argument in this order is the one reported. `vars` is not part of it: a[0] is read later,
    // inside the guard, and its errors come after these.
    if (!bind::arg_f64(a[1], "offset", offset) || !arg_array(a[2], "linears", Dtype::f64, 1, linears) ||
        !arg_array(a[3], "linear_indices", Dtype::u64, 1, linear_indices) ||
        !arg_array(a[4], "quads", Dtype::f64, 1, quads) || !arg_array(a[5], "quads_rows", Dtype::u64, 1, rows) ||
        !arg_array(a[6], "quads_cols", Dtype::u64, 1, cols) || !bind::arg_str(a[7], "vartype", vartype) ||
        !bind::arg_opt_str(a[8], "name", name))
        return nullptr;
    // Copying names and arrays can throw, for example on failed allocation, and a C++ exception
    // must not unwind through the interpreter's C frames. That work therefore stays inside the
    // guarded lambda.
    return bind::guarded([&]() -> PyObject* {
        const auto vtype = vartype_of(a[7], vartype);
        if (!vtype) return nullptr;
        std::vector<std::string> names;
        if (!arg_names(a[0], "vars", names)) return nullptr;
        // The element type of each read must match the dtype its argument was opened with: `rows`
        // was opened as Dtype::u64 and is read as std::uint64_t. Change the two together.
        const orvane::BqmInput input{
            .names = names,
            .vtype = *vtype,
            .offset = offset,
            .linears = strided_vector<double>(linears),
            .linear_indices = strided_vector<std::uint64_t>(linear_indices),
            .quads = strided_vector<double>(quads),
            .rows = strided_vector<std::uint64_t>(rows),
            .cols = strided_vector<std::uint64_t>(cols),
        };
        auto model = orvane::bqm_arrays_to_model(input, std::move(name));
        if (!model) return raise(model.error());
        return new_model(std::move(*model));
    });
}

constexpr auto from_ek_doc = bind::join_doc(
    "from_ek(model)\n--\n\n"
    "Convert a symbolic `Model` into a dimod `BinaryQuadraticModel`.\n\n"
    "The variables of the model's environment become the variables of the BQM,\n"
    "in the same order and with the same names; each receives its linear\n"
    "coefficient as bias (0 when the objective does not use it), each pair of\n"
    "the objective its coefficient as quadratic bias, and the objective's\n"
    "constant becomes the offset.\n\n"
    "Parameters\n"
    "----------\n",
    quadratic_from_ek::model_param,
    "Returns\n"
    "-------\n"
    "dimod.BinaryQuadraticModel\n"
    "    A BQM of vartype BINARY or SPIN (BINARY when the model has no variables).\n\n",
    quadratic_from_ek::raises);
// Goes from model to plain C++ arrays, then to numpy arrays, and lets a snippet build the dimod
// object. For the objective 2x + 3xy + 1 over x and y, the linear array is [2, 0], the quadratic
// array is [3] and the offset is 1.
PyObject* from_ek(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const orvane::ModelHandle* model = quadratic_from_ek::parse_model(args, nargs, kwnames);
    if (model == nullptr) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // Numpy has to be available before the vector helpers below create arrays, so this is
        // settled before the model is converted.
        if (!bind::numpy::ready()) return nullptr;
        // The lock is released before any Python code runs.
        auto arrays = orvane::model_to_bqm_arrays(*model->read());
        if (!arrays) return raise(arrays.error());
        // Keeping the result of read() in a named variable would hold the lock from here on,
        // through allocations that can start garbage collection and so run arbitrary Python code.
        const Ref offset = Ref::steal(PyFloat_FromDouble(arrays->offset));
        const Ref linear = Ref::steal(bind::numpy::f64_vector(arrays->linear));
        const Ref quad = Ref::steal(bind::numpy::f64_vector(arrays->quadratic));
        const Ref rows = Ref::steal(bind::numpy::i32_vector(arrays->rows));
        const Ref cols = Ref::steal(bind::numpy::i32_vector(arrays->cols));
        const Ref vartype = Ref::steal(bind::to_str(orvane::vtype_name(arrays->vtype)));
        const Ref names = Ref::steal(str_list(arrays->names));
        // A failed creation leaves its Ref null, so one test covers them all; the objects that
        // were made are released on return.
        if (!offset || !linear || !quad || !rows || !cols || !vartype || !names) return nullptr;
        // The snippet receives these by position, so their order is a contract with its function's
        // parameters. The pointers are borrowed, and the Refs above keep the objects alive during
        // the call.
        PyObject* const call[] = {offset.get(), linear.get(), quad.get(), rows.get(),
                                  cols.get(),   vartype.get(), names.get()};
        return run_embedded_snippet(snippets::bqm_from_ek, call);
    });
}

constexpr char to_ek_doc[] =
    "to_ek(bqm, name=None)\n--\n\n"
    "Convert a dimod `BinaryQuadraticModel` into a symbolic `Model`.\n\n"
    "Each variable of the BQM becomes a variable of a new environment, binary\n"
    "or spin as the BQM's vartype says, in the BQM's variable order; the\n"
    "linear and quadratic biases and the offset become the objective.\n\n"
    "Parameters\n"
    "----------\n"
    "bqm : dimod.BinaryQuadraticModel\n"
    "    The BQM to convert; its variable labels must all be str.\n"
    "name : str, optional\n"
    "    The name of the model (\"unnamed\" when omitted).\n\n"
    "Returns\n"
    "-------\n"
    "Model\n"
    "    A new model that minimises the BQM's energy.\n\n"
    "Raises\n"
    "------\n"
    "TypeError\n"
    "    If `bqm` is not a BinaryQuadraticModel, or one of its labels is not a str.\n"
    "VariableNamesError\n"
    "    If a label is not a valid variable name.";
// Only the argument list is parsed here. The objects go to the snippet as given, so checks of the
// BQM's type and labels happen further on, and the snippet's result is returned unchanged.
PyObject* to_ek(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<2> params{"to_ek", {"bqm", "name"}, 1};
    bind::Args<2> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // An omitted `name` is a null pointer in `a`, which a Python call cannot take, so None
        // stands in for it. Leaving the name out and passing None therefore behave alike.
        PyObject* const call[] = {a[0], a[1] != nullptr ? a[1] : Py_None};
        return run_embedded_snippet(snippets::bqm_to_ek, call);
    });
}

constexpr char bqm_translator_doc[] =
    "Utility class for converting between dimod binary quadratic models and\n"
    "symbolic models.\n\n"
    "This class provides static methods to:\n"
    "- Convert a dimod `BinaryQuadraticModel` (BQM) into a symbolic `Model`.\n"
    "- Convert a `Model` with a quadratic objective into a BQM.\n\n"
    "Examples\n"
    "--------\n"
    ">>> import dimod\n"
    ">>> from orvane._core.translator import BqmTranslator\n"
    ">>> bqm = dimod.generators.gnm_random_bqm(5, 6, \"BINARY\")\n"
    ">>> bqm = bqm.relabel_variables({v: f\"x{v}\" for v in bqm.variables}, inplace=False)\n"
    ">>> model = BqmTranslator.to_ek(bqm, name=\"bqm_model\")\n"
    ">>> BqmTranslator.from_ek(model) == bqm\n"
    "True";

// CPython keeps pointers into this table and the docstrings, so all of them need static storage.
// The empty entry marks the end.
PyMethodDef bqm_translator_methods[] = {
    bind::staticmethod_fastcall<translate>("translate", translate_doc),
    bind::staticmethod_fastcall<from_ek>("from_ek", from_ek_doc.data()),
    bind::staticmethod_fastcall<to_ek>("to_ek", to_ek_doc),
    {},
};

}  // namespace

// The type refers to the static method table above. With constructible set to false, the class
// serves as a namespace for its static methods.
PyTypeObject* bqm_translator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.translator.BqmTranslator",
            .doc = bqm_translator_doc,
            .constructible = false,
            .slots = {{Py_tp_methods, bqm_translator_methods}},
        };
    });
}

}  // namespace py
