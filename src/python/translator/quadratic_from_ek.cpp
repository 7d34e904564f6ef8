/*
 * Parses the single argument `model` of a from_ek call and returns the handle of that Model, or
 * null with the Python error set if parsing or the type check fails.
 */
#include "python/translator/quadratic_from_ek.hpp"

#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/model/model.hpp"

namespace py::quadratic_from_ek {

const orvane::ModelHandle* parse_model(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<1> params{"from_ek", {"model"}, 1};
    bind::Args<1> a{};
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    const orvane::ModelHandle* model = model_of(a[0]);
    if (model == nullptr) bind::fail_arg_type("model", a[0], "Model");
    return model;
}

}  // namespace py::quadratic_from_ek
