// Functions of orvane._core.utils: quicksum.
//
// quicksum adds the items of an iterable one by one to a single running sum
// with the in-place addition of Expression, so a sum of n variables costs
// O(n) and a sum of expressions the total of their terms, never a copy of
// the growing sum per item. Its own steps (collecting the items, choosing the
// environment) run outside the call guard; each addition runs inside it.
//
// What it returns and raises, and in which order, is that of collecting every
// item first and adding them afterwards. It does not hold them all, though:
// while it reads, an item that nothing else can observe is added at once to
// a private accumulator, as long as no earlier item waits:
//   - a number of an exact built-in type (float, int, bool) that converts;
//   - an exact Variable (a reference that never changes);
//   - an owned Expression whose only reference the iterator just handed
//     over, with no diagonal entry (whose reduction would read a variable
//     type that later code could change).
// Their environment must be alive (neither locked nor poisoned) and be the
// accumulator's: the start's, the active one when reading began, or, when the
// environment is inferred, the first one met. Any other item waits, and so do
// all after it, to be added as before once the iterator is exhausted. Then
// the environment is chosen as always; if it is not the one the early
// additions assumed, the first early Variable or Expression is the item that
// fails, exactly as it would have. A view of a model's objective as start
// takes no early additions: the model is shared, so each addition shows.
#include <optional>
#include <vector>

#include "core/environment/active.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/expression/expression_ops.hpp"
#include "python/expression/py_expr.hpp"
#include "python/module/classes.hpp"
#include "python/module/module_parts.hpp"
#include "python/environment/objects.hpp"

namespace py {
namespace {

using bind::Ref;
using orvane::EnvHandle;

/// The items read so far: those added early (in the accumulator), then the
/// ones that wait, then the iterator's exception if it raised.
struct Reading {
    /// The environment the early additions assumed, once one is known.
    std::optional<EnvHandle> assumed;
    /// The early sum; absent until the environment is known.
    std::optional<orvane::LazyExpression> sum;
    /// The early numbers while no environment is known (added from 0.0, as an empty sum would).
    double numbers = 0.0;
    /// Whether a Variable or Expression was added early (its environment then matters).
    bool env_items = false;
    /// The environment handle of the last of those (the one inference would pick).
    std::optional<EnvHandle> last_env;
    /// Items not added yet, in order.
    std::vector<Ref> waiting;
    Ref error;
};

bool alive(const EnvHandle& env) { return !env.locked() && !env.poisoned(); }

/// Adds `item` to the early sum if nothing can tell the difference; false
/// when it has to wait (no error set).
bool add_early(Reading& r, PyObject* item) {
    if (PyFloat_CheckExact(item) || PyLong_CheckExact(item) || PyBool_Check(item)) {
        const double x = PyFloat_AsDouble(item);
        if (x == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();  // not a number: it fails in its turn
            return false;
        }
        if (r.sum) {
            orvane::Expression& acc = r.sum->mutate();
            acc.set_offset(acc.offset() + x);
        } else {
            r.numbers = r.numbers + x;
        }
        return true;
    }
    const orvane::VarRef* var = nullptr;
    const orvane::SmallTerms* few = nullptr;
    const orvane::Expression* expr = nullptr;
    const EnvHandle* item_env = nullptr;
    if (Py_IS_TYPE(item, variable_class())) {
        var = variable_of(item);
        item_env = &var->env;
    } else if (Py_IS_TYPE(item, expression_class()) && Py_REFCNT(item) == 1) {
        PyExpr* e = expression_of(item);
        if (e == nullptr || e->is_view()) return false;
        orvane::LazyExpression& owned = e->owned();
        few = owned.small();
        if (few == nullptr) {
            expr = &owned.get();
            if (expr->has_diagonal()) return false;
        }
        item_env = &owned.env();
    }
    if (item_env == nullptr) return false;
    const EnvHandle& env = *item_env;
    if (!alive(env) || (r.assumed && !alive(*r.assumed))) return false;
    if (r.assumed && !r.assumed->same(env) && orvane::env_id(*r.assumed) != orvane::env_id(env)) return false;
    if (!r.assumed) {
        r.assumed = env;
        orvane::Expression empty = orvane::Expression::empty(env);
        empty.set_offset(r.numbers);
        r.sum.emplace(std::move(empty));
    }
    // The environments were compared above and `expr` has no diagonal entry
    // (few terms never have one): the additions need neither the comparison
    // again nor a type.
    const bool added = bind::guarded([&]() -> int {
        orvane::Expression& acc = r.sum->mutate();
        if (var != nullptr) acc.add_linear(var->id, 1.0);
        else if (few != nullptr) acc.add_small(*few, false);
        else acc.add_assign_typed(*expr, false, {});
        return 0;
    }) == 0;
    if (!added) return false;
    r.env_items = true;
    if (!r.last_env || !r.last_env->same(env)) r.last_env = env;
    return true;
}

/// Runs the iterator to its end (or its first exception). False with the
/// error set when `iterable` is not iterable. `early` allows early additions.
bool read_items(PyObject* iterable, bool early, Reading& r) {
    Ref it = Ref::steal(PyObject_GetIter(iterable));
    if (!it) return false;
    while (PyObject* next = PyIter_Next(it.get())) {
        Ref item = Ref::steal(next);
        if (early && r.waiting.empty() && add_early(r, item.get())) continue;
        if (PyErr_Occurred()) return false;  // an early addition failed inside its guard
        if (r.waiting.empty() && PyList_CheckExact(iterable))
            r.waiting.reserve(static_cast<std::size_t>(PyList_GET_SIZE(iterable)));
        r.waiting.push_back(std::move(item));
    }
    if (PyErr_Occurred()) r.error = Ref::steal(PyErr_GetRaisedException());
    return true;
}

/// Raises the iterator's stored exception; returns nullptr.
PyObject* raise_stored(Ref& error) {
    PyErr_SetRaisedException(error.release());
    return nullptr;
}

/// The environment of the last Variable or Expression among the waiting
/// items (a view's is its model's, read under the model's lock), else the
/// one the early additions assumed, or nothing.
std::optional<EnvHandle> infer_environment(const Reading& r) {
    std::optional<EnvHandle> env = r.last_env;
    for (const Ref& item : r.waiting) {
        if (const orvane::VarRef* v = variable_of(item.get())) env = v->env;
        else if (PyExpr* e = expression_of(item.get())) env = environment_of(*e);
    }
    return env;
}

/// The accumulator in `env`, the environment chosen: the early sum when it
/// assumed that environment. When it assumed another one and holds a
/// Variable or Expression, adding the first of those fails now, as it would
/// have in its turn (nullptr with the error set).
std::optional<PyExpr> accumulator(Reading& r, EnvHandle env) {
    if (r.env_items) {
        const bool same = bind::guarded([&]() -> int {
            return orvane::same_environment(env, *r.assumed) ? 1 : 0;
        }) == 1;
        if (PyErr_Occurred()) return std::nullopt;
        if (!same) {
            raise(orvane::expr_error::different_envs());
            return std::nullopt;
        }
        if (!env.same(*r.assumed)) return PyExpr(orvane::LazyExpression(r.sum->get().clone_with_env(env)));
        return PyExpr(std::move(*r.sum));
    }
    orvane::Expression empty = orvane::Expression::empty(std::move(env));
    empty.set_offset(r.sum ? r.sum->get().offset() : r.numbers);
    return PyExpr(orvane::LazyExpression(std::move(empty)));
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
    Reading r;
    if (a[1] != nullptr && a[1] != Py_None) {
        PyExpr* start = expression_of(a[1]);
        if (start == nullptr) return bind::fail_arg_type("start", a[1], "Expression"), nullptr;
        if (start->is_view()) {
            sum.emplace(start->view().handle);
        } else {
            r.sum.emplace(start->owned().shared_copy());
            r.assumed = r.sum->env();
        }
    } else if (std::optional<EnvHandle> active = orvane::active_environment()) {
        r.assumed = *active;
        r.sum.emplace(orvane::Expression::empty(std::move(*active)));
    }

    if (!read_items(a[0], !sum, r)) return nullptr;

    if (!sum) {
        std::optional<EnvHandle> env;
        if (r.sum && a[1] != nullptr && a[1] != Py_None) {
            sum.emplace(std::move(*r.sum));
        } else {
            env = orvane::active_environment();
            if (!env) {
                env = infer_environment(r);
                // The scan ends at the iterator's exception, which is raised there.
                if (r.error) return raise_stored(r.error);
            }
            if (!env) return raise(orvane::expr_error::start_cannot_be_inferred());
            sum = accumulator(r, std::move(*env));
            if (!sum) return nullptr;
        }
    }

    for (const Ref& item : r.waiting)
        if (!add_in_place(*sum, item.get())) return nullptr;
    if (r.error) return raise_stored(r.error);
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
