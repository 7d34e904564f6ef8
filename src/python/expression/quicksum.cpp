// Functions of orvane._core.utils: quicksum.
//
// quicksum reads the items of an iterable and sums them with the core's
// running sum (core/expression/summation.hpp), which decides what is added
// while reading and which environment the sum ends in. This file classifies
// the items: while reading, an item that nothing else can observe is offered
// to the sum as soon as it is read; the others, and every item after the
// first one the sum refuses, wait and are added once reading is over. Its own
// steps (reading, the environment of the waiting items) run outside the call
// guard; each addition runs inside it. A view of a model's objective as start
// takes no early additions: the model is shared, so each addition shows;
// its items are added to the objective with `+=` once read.
#include <optional>
#include <vector>

#include "core/environment/active.hpp"
#include "core/expression/summation.hpp"
#include "python/bind/args.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/expression/expression_errors.hpp"
#include "python/expression/expression_ops.hpp"
#include "python/expression/operand.hpp"
#include "python/expression/operand_visit.hpp"
#include "python/expression/py_expr.hpp"
#include "python/module/classes.hpp"
#include "python/module/module_parts.hpp"
#include "python/environment/objects.hpp"

namespace py {
namespace {

using bind::Ref;
using orvane::EnvHandle;
using orvane::algebra::Operand;
using orvane::algebra::Summation;

/// The items read: those the sum did not take, in order, then the
/// iterator's exception if it raised.
struct Items {
    std::vector<Ref> waiting;
    Ref error;
};

/// The classes an item is tested against, looked up once per sum.
struct ItemClasses {
    PyTypeObject* expression = expression_class();
    PyTypeObject* variable = variable_class();
};

/// The operand `item` is when nothing else can observe it: a number of an
/// exact built-in type that converts, a Variable (a reference that never
/// changes), an owned Expression whose only reference the iterator just
/// handed over. Anything else is nullopt (and leaves no error set).
std::optional<Operand> unobservable_operand(PyObject* item, const ItemClasses& classes) {
    // The classes are distinct, so the order of the tests is the common items' first.
    if (Py_IS_TYPE(item, classes.expression)) {
        if (Py_REFCNT(item) != 1) return std::nullopt;
        PyExpr& e = bind::unbox<PyExpr>(item);
        if (e.is_view()) return std::nullopt;
        return Operand::of(e.owned());
    }
    if (Py_IS_TYPE(item, classes.variable)) return Operand::of(*variable_of(item));
    if (PyFloat_CheckExact(item) || PyLong_CheckExact(item) || PyBool_Check(item)) {
        const double x = PyFloat_AsDouble(item);
        if (x == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();  // not a number: it fails in its turn
            return std::nullopt;
        }
        return Operand::of(x);
    }
    return std::nullopt;
}

/// Runs the iterator to its end (or its first exception), offering items to
/// `sum` when given. False with the error set when `iterable` is not
/// iterable, an early addition failed or an interrupt stopped the reading.
bool read_items(PyObject* iterable, Summation* sum, Items& items) {
    Ref it = Ref::steal(PyObject_GetIter(iterable));
    if (!it) return false;
    const ItemClasses classes;
    orvane::InterruptCheck check(orvane::work::kTerm);
    for (std::size_t read = 0; PyObject* next = PyIter_Next(it.get()); ++read) {
        Ref item = Ref::steal(next);
        if (check.before_item(read)) return bind::fail_interrupted();
        if (sum != nullptr && items.waiting.empty()) {
            if (const std::optional<Operand> op = unobservable_operand(item.get(), classes)) {
                const int taken = bind::guarded([&] { return sum->offer(*op) ? 1 : 0; });
                if (taken < 0) return false;  // the addition failed inside its guard
                if (taken == 1) continue;
            }
        }
        if (items.waiting.empty() && PyList_CheckExact(iterable))
            items.waiting.reserve(static_cast<std::size_t>(PyList_GET_SIZE(iterable)));
        items.waiting.push_back(std::move(item));
    }
    if (PyErr_Occurred()) items.error = Ref::steal(PyErr_GetRaisedException());
    return true;
}

/// Raises the iterator's stored exception; returns nullptr.
PyObject* raise_stored(Ref& error) {
    PyErr_SetRaisedException(error.release());
    return nullptr;
}

/// The environment of the last Variable or Expression among `items` (a
/// view's is its model's, read under the model's lock), or nothing, in
/// `env`. False with the error set when told to stop for an interrupt.
bool last_environment(const std::vector<Ref>& items, std::optional<EnvHandle>& env) {
    orvane::InterruptCheck check(orvane::work::kTerm);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (check.before_item(i)) return bind::fail_interrupted();
        PyObject* const item = items[i].get();
        if (const orvane::VarRef* v = variable_of(item)) env = v->env;
        else if (PyExpr* e = expression_of(item)) env = environment_of(*e);
    }
    return true;
}

/// sum += item, as the in-place operator classifies and adds; false with the error set.
bool add_item(Summation& sum, PyObject* item) {
    const PyOperand b = classify_operand(item);
    return bind::guarded([&]() -> int {
        const auto done = with_operand(b, [&](const Operand& ob) { return sum.add(ob); });
        if (!done) return raise_operand_error(done.error(), b), -1;
        return 0;
    }) == 0;
}

/// quicksum with a view of a model's objective as start: the items, once
/// read, are added to the objective with `+=`, one at a time.
PyObject* sum_onto_view(PyObject* iterable, PyObject* start) {
    Items items;
    if (!read_items(iterable, nullptr, items)) return nullptr;
    PyExpr& view = *expression_of(start);
    // Each addition shows in the model: none stops for an interrupt, which
    // would leave the objective half summed.
    for (const Ref& item : items.waiting)
        if (!add_in_place(view, item.get())) return nullptr;
    if (items.error) return raise_stored(items.error);
    return new_objective_view(view.view().handle);
}

constexpr char quicksum_doc[] = "quicksum(iterable, start=None)\n--\n\n";
PyObject* utils_quicksum(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const bind::Params<2> params{"quicksum", {"iterable", "start"}, 1};
    bind::Args<2> a;
    if (!params.parse(args, nargs, kwnames, a)) return nullptr;
    PyExpr* start = nullptr;
    if (a[1] != nullptr && a[1] != Py_None) {
        start = expression_of(a[1]);
        if (start == nullptr) return bind::fail_arg_type("start", a[1], "Expression"), nullptr;
        if (start->is_view()) return sum_onto_view(a[0], a[1]);
    }
    // An owned start is copied before the iterable runs any code.
    Summation sum = start != nullptr ? Summation::onto(start->owned())
                                     : Summation::from_nothing(orvane::active_environment());
    Items items;
    if (!read_items(a[0], &sum, items)) return nullptr;

    const std::optional<EnvHandle> active = orvane::active_environment();
    std::optional<EnvHandle> waiting_env;
    if (sum.infers_environment(active) && !last_environment(items.waiting, waiting_env)) return nullptr;
    std::optional<orvane::ExprResult<Summation::Settled>> settled;
    bind::guarded([&] {
        settled.emplace(sum.choose_environment(active, waiting_env, static_cast<bool>(items.error)));
        return 0;
    });
    if (!settled) return nullptr;
    if (!*settled) return raise(settled->error());
    if (**settled == Summation::Settled::reading_error_first) return raise_stored(items.error);

    // An item that waited: its classification and the call guard besides its terms.
    orvane::InterruptCheck check(orvane::work::kTerm);
    for (std::size_t i = 0; i < items.waiting.size(); ++i) {
        if (check.before_item(i)) return bind::fail_interrupted(), nullptr;
        if (!add_item(sum, items.waiting[i].get())) return nullptr;
    }
    if (items.error) return raise_stored(items.error);
    return new_expression(std::move(sum).take());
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
