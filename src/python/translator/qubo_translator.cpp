// orvane._core.translator.QuboTranslator: dense QUBO matrices into models
// and back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/doc.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/numpy.hpp"
#include "python/bind/table.hpp"
#include "python/bind/union_failure.hpp"
#include "python/environment/vtype.hpp"
#include "python/model/model.hpp"
#include "python/module/classes.hpp"
#include "python/solution/column_args.hpp"
#include "python/translator/qubo.hpp"
#include "python/translator/quadratic_from_ek.hpp"
#include "python/translator/translation_errors.hpp"
#include "translator/qubo/qubo.hpp"

namespace py {
namespace {

using bind::numpy::ArrayRead;
using bind::numpy::Dtype;
using orvane::DenseMatrixView;

/// The `qubo` argument, the union QuboType: a two-dimensional ndarray of
/// float64 (variant F64) or else of int64 (variant I64), opened in `array`.
/// Otherwise the argument TypeError listing why each variant failed.
bool arg_qubo(PyObject* o, const char* name, ArrayRead& array, DenseMatrixView::Element& element) {
    // The rows are tried from top to bottom, float64 first. In each row `dtype` is what the array
    // must have and `element` is how its memory is read later, so the two must agree.
    static constexpr struct {
        const char* variant;
        const char* field;
        Dtype dtype;
        DenseMatrixView::Element element;
    } variants[] = {
        {"F64", "QuboType::F64.0", Dtype::f64, DenseMatrixView::Element::f64},
        {"I64", "QuboType::I64.0", Dtype::i64, DenseMatrixView::Element::i64},
    };
    // The variant names are listed by index, so a new row in the table must be added here too, or
    // the error text would not name it.
    bind::UnionFailure failure("QuboType", {variants[0].variant, variants[1].variant});
    for (const auto& v : variants) {
        // open_exact returns the reason for a refusal, and an empty result means the array is
        // open. A two-dimensional int64 array is refused by the F64 row, which records a reason,
        // then opened by the I64 row; `element` becomes i64 and the recorded reason is dropped. An
        // int32 array matches neither row.
        const auto refused = array.open_exact(o, v.dtype, 2);
        if (!refused) {
            element = v.element;
            return true;
        }
        failure.add(bind::field_failure_reason(v.field, "TypeError: " + *refused));
    }
    // The order matters: raise sets the error that rewrap_arg_error then ties to the argument's
    // name.
    failure.raise();
    return bind::rewrap_arg_error(name);
}

constexpr char to_ek_doc[] =
    "to_ek(qubo, offset=None, variable_names=None, name=None, vtype=None)\n--\n\n"
    "Convert a QUBO matrix into a symbolic `Model`.\n\n"
    "Row i of the matrix becomes variable i of a new environment. The diagonal\n"
    "entries become single-variable terms and each pair of entries M[i][j] and\n"
    "M[j][i] one quadratic term with their sum as coefficient.\n\n"
    "Parameters\n"
    "----------\n"
    "qubo : numpy.ndarray\n"
    "    A square two-dimensional array of float64 or int64 values, in any memory\n"
    "    layout. Its elements are not converted from other types.\n"
    "offset : float, optional\n"
    "    A constant added to the objective.\n"
    "variable_names : list[str], optional\n"
    "    One name per row; without names the variables are called x_0, x_1, ...\n"
    "name : str, optional\n"
    "    The name of the model (\"unnamed\" when omitted).\n"
    "vtype : Vtype, optional\n"
    "    The type of every variable (Vtype.Binary when omitted).\n\n"
    "Returns\n"
    "-------\n"
    "Model\n"
    "    A new model that minimises the quadratic form of the matrix plus the offset.\n\n"
    "Raises\n"
    "------\n"
    "TypeError\n"
    "    If `qubo` is not a two-dimensional float64 or int64 array, or another\n"
    "    argument has the wrong type.\n"
    "ValueError\n"
    "    If the matrix is not square.\n"
    "VariableNamesError\n"
    "    If the number of names differs from the number of rows, or a name is\n"
    "    not a valid variable name.\n"
    "VariableExistsError\n"
    "    If a name is given twice.";
// Arguments are converted in the order of the signature, so the first bad one is reported. The
// checks that need the matrix's shape or the names' content come after all of them have the right
// type.
PyObject* to_ek(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<5> params{"to_ek", {"qubo", "offset", "variable_names", "name", "vtype"}, 1};
    bind::Args<5> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    // Must outlive the conversion below, because the view made there only borrows the array's
    // memory.
    ArrayRead matrix;
    DenseMatrixView::Element element{};
    if (!arg_qubo(a[0], "qubo", matrix, element)) return nullptr;
    std::optional<double> offset;
    // An omitted argument (null) and an explicit None both leave `offset` empty; a given 0.0 is
    // kept as a set value.
    if (a[1] != nullptr && a[1] != Py_None) {
        double v = 0.0;
        if (!bind::arg_f64(a[1], "offset", v)) return nullptr;
        offset = v;
    }
    std::optional<std::vector<std::string>> names;
    // emplace runs only once the argument is known to be given, so an empty list differs from no
    // list. For a matrix of two rows, omitted names lead to x_0 and x_1, while [] is passed on as
    // zero names and fails the count check.
    if (a[2] != nullptr && a[2] != Py_None && !arg_names(a[2], "variable_names", names.emplace())) return nullptr;
    std::optional<std::string> name;
    if (!bind::arg_opt_str(a[3], "name", name)) return nullptr;
    std::optional<orvane::Vtype> vtype;
    if (!arg_opt_vtype(a[4], "vtype", vtype)) return nullptr;

    return bind::guarded([&]() -> PyObject* {
        // Checked before the view is built, as the view has a single side for both dimensions.
        // Extents of 2 and 3 end here with the error raised.
        const auto side = orvane::qubo_side(matrix.extent(0), matrix.extent(1));
        if (!side) return raise(side.error());
        // Both strides go along with the data pointer, so a transposed or Fortran-ordered array is
        // read by its own layout instead of being taken as packed rows.
        const DenseMatrixView view{matrix.data(), *side, matrix.stride(0), matrix.stride(1), element};
        // Missing names are passed as a null pointer, and an unset vtype, offset or name as an
        // empty optional, so the defaults are chosen in qubo_to_model and not here.
        auto model = orvane::qubo_to_model(names ? &*names : nullptr, view, vtype, offset, std::move(name));
        if (!model) return raise(model.error());
        return new_model(std::move(*model));
    });
}

// Halving undoes the sum made by to_ek only for a symmetric matrix. Off-diagonal entries -1 and -1
// become the coefficient -2 and come back as -1 and -1, but 3 and 1 become 4 and come back as 2
// and 2.
constexpr auto from_ek_doc = bind::join_doc(
    "from_ek(model)\n--\n\n"
    "Convert a symbolic `Model` into a QUBO matrix.\n\n"
    "Row and column i of the matrix belong to the i-th variable of the model's\n"
    "environment. The diagonal holds the linear coefficients and each\n"
    "off-diagonal entry half the coefficient of its pair, so that a binary\n"
    "model's objective equals x^T M x + offset.\n\n"
    "Parameters\n"
    "----------\n",
    quadratic_from_ek::model_param,
    "Returns\n"
    "-------\n"
    "Qubo\n"
    "    The matrix with the variable names, the model's name, the objective's\n"
    "    constant as offset and the variable type.\n\n",
    quadratic_from_ek::raises);
// parse_model has already set the error when it returns null. The handle comes from the argument
// object, which the caller keeps alive during the call.
PyObject* from_ek(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    const orvane::ModelHandle* model = quadratic_from_ek::parse_model(args, nargs, kwnames);
    if (model == nullptr) return nullptr;
    return bind::guarded([&]() -> PyObject* {
        // The object returned by read() is a temporary that lasts to the end of this statement.
        // The model thus stays locked for the whole conversion and is unlocked before any Python
        // object or error is made from the result.
        auto qubo = orvane::model_to_qubo(*model->read());
        if (!qubo) return raise(qubo.error());
        return new_qubo(std::move(*qubo));
    });
}

constexpr char qubo_translator_doc[] =
    "Utility class for converting between QUBO matrices and symbolic models.\n\n"
    "This class provides static methods to:\n"
    "- Convert a NumPy-style QUBO matrix into a symbolic `Model`.\n"
    "- Convert a `Model` with a quadratic objective into a dense QUBO matrix.\n\n"
    "Examples\n"
    "--------\n"
    ">>> import numpy as np\n"
    ">>> from orvane._core import Vtype\n"
    ">>> from orvane._core.translator import QuboTranslator\n"
    ">>> q = np.array([[1.0, -1.0], [-1.0, 2.0]])\n"
    ">>> model = QuboTranslator.to_ek(q, offset=4.2, name=\"qubo_model\", vtype=Vtype.Binary)\n"
    ">>> qubo = QuboTranslator.from_ek(model)\n"
    ">>> np.allclose(qubo.matrix, q)\n"
    "True\n"
    ">>> qubo.offset\n"
    "4.2";

// CPython refers to this table for as long as the class exists, so it is static, and the empty
// entry ends it.
PyMethodDef qubo_translator_methods[] = {
    bind::staticmethod_fastcall<to_ek>("to_ek", to_ek_doc),
    bind::staticmethod_fastcall<from_ek>("from_ek", from_ek_doc.data()),
    {},
};

}  // namespace

// The class only groups the two static methods. The matrices that from_ek returns are instances of
// the separate class Qubo.
PyTypeObject* qubo_translator_class() {
    return bind::class_once([] {
        return bind::ClassSpec{
            .name = "orvane._core.translator.QuboTranslator",
            .doc = qubo_translator_doc,
            .constructible = false,
            .slots = {{Py_tp_methods, qubo_translator_methods}},
        };
    });
}

}  // namespace py
