// Functions of orvane._core.utils: quicksum.
//
// quicksum adds the items of an iterable one by one to a single running sum
// with the in-place addition of Expression, so a sum of n variables costs
// O(n) and a sum of expressions the total of their terms, never a copy of
// the growing sum per item. Its own steps (collecting the items, choosing the
// environment) run outside the call guard; each addition runs inside it.
#include <optional>
#include <vector>

#include "core/environment/active.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/expression/expression_ops.hpp"
#include "python/expression/py_expr.hpp"
#include "python/module/module_parts.hpp"
#include "python/environment/objects.hpp"

namespace py {
namespace {

using bind::Ref;

/// Everything an iterable yielded, in order; an exception raised by its
/// iterator ends the list and is kept to be raised at its position.
struct Items {
    std::vector<Ref> objects;
    Ref error;
};

/// Runs the iterator to its end (or its first exception). False with the
/// error set when `iterable` is not iterable.
bool collect_items(PyObject* iterable, Items& out) {
    Ref it = Ref::steal(PyObject_GetIter(iterable));
    if (!it) return false;
    if (PyList_CheckExact(iterable) || PyTuple_CheckExact(iterable))
        out.objects.reserve(static_cast<std::size_t>(Py_SIZE(iterable)));
    while (PyObject* item = PyIter_Next(it.get())) out.objects.push_back(Ref::steal(item));
    if (PyErr_Occurred()) out.error = Ref::steal(PyErr_GetRaisedException());
    return true;
}

/// Raises the iterator's stored exception; returns nullptr.
PyObject* raise_stored(Ref& error) {
    PyErr_SetRaisedException(error.release());
    return nullptr;
}

/// The environment of the last Variable or Expression among the items
/// (a view's is its model's, read under the model's lock), or nothing.
std::optional<orvane::EnvHandle> infer_environment(const Items& items) {
    std::optional<orvane::EnvHandle> env;
    for (const Ref& item : items.objects) {
        if (const orvane::VarRef* v = variable_of(item.get())) env = v->env;
        else if (PyExpr* e = expression_of(item.get())) env = environment_of(*e);
    }
    return env;
}

PyObject* wrap_sum(PyExpr& sum) {
    if (sum.is_view()) return new_objective_view(sum.view().handle);
    return new_expression(std::move(sum.owned()));
}

constexpr char quicksum_doc[] = "quicksum(iterable, start=None)\n--\n\n";
PyObject* utils_quicksum(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<2> params{"quicksum", {"iterable", "start"}, 1};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    // The running sum: a copy of an owned start, taken before the iterable
    // runs any code (shared until the first addition changes it), a view
    // start itself, or later a new empty expression.
    std::optional<PyExpr> sum;
    if (a[1] != nullptr && a[1] != Py_None) {
        PyExpr* start = expression_of(a[1]);
        if (start == nullptr) return bind::fail_arg_type("start", a[1], "Expression"), nullptr;
        if (start->is_view()) sum.emplace(start->view().handle);
        else sum.emplace(start->owned().shared_copy());
    }

    Items items;
    if (!collect_items(a[0], items)) return nullptr;

    if (!sum) {
        std::optional<orvane::EnvHandle> env = orvane::active_environment();
        if (!env) {
            env = infer_environment(items);
            // The scan ends at the iterator's exception, which is raised there.
            if (items.error) return raise_stored(items.error);
        }
        if (!env) return raise(orvane::expr_error::start_cannot_be_inferred());
        sum.emplace(orvane::LazyExpression(orvane::Expression::empty(std::move(*env))));
    }

    for (const Ref& item : items.objects)
        if (!add_in_place(*sum, item.get())) return nullptr;
    if (items.error) return raise_stored(items.error);
    return wrap_sum(*sum);
}

PyMethodDef utils_functions[] = {
    bind::fastcall<utils_quicksum>("quicksum", quicksum_doc),
    {},
};

}  // namespace

bool add_utils_functions(PyObject* utils) {
    Ref module_name = Ref::steal(PyModule_GetNameObject(utils));
    if (!module_name) return false;
    for (PyMethodDef* def = utils_functions; def->ml_name != nullptr; ++def) {
        Ref function = Ref::steal(PyCFunction_NewEx(def, utils, module_name.get()));
        if (!function || !add_to_module(utils, def->ml_name, function.get())) return false;
    }
    return true;
}

}  // namespace py
