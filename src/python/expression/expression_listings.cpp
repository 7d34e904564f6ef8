// Component listings of Expression: variables(), items(), linear_items(),
// quadratic_items() and higher_order_items().
//
// Each member copies what it lists out of the expression (for a view, under
// the model's lock), then reads the environment handle (for a view, under a
// second lock), and only then makes Python objects, with no lock held.
#include <utility>

#include "core/expression/collectors.hpp"
#include "core/expression/expression_queries.hpp"
#include "python/bind/convert.hpp"
#include "python/bind/guard.hpp"
#include "python/bind/klass.hpp"
#include "python/bind/ref.hpp"
#include "python/bind/table.hpp"
#include "python/expression/expression_members.hpp"
#include "python/environment/objects.hpp"
#include "python/expression/expression_iterator.hpp"
#include "python/expression/py_expr.hpp"

namespace py {
namespace {

using bind::Ref;
using orvane::Expression;
using orvane::VarId;

/// What `collect` copies out of the expression, and the environment its indices refer to.
template <class Collect>
auto collect_with_env(PyObject* self, Collect&& collect) {
    // Shared first half of the listing members. `collect` is a function over a const expression
    // that returns a container owning its data.
    PyExpr& p = expression_value(self);
    // The result has to be a copy: it is used after this read has ended, when the expression may
    // already be changing again.
    auto items = read_expression(p, collect);
    return std::pair{std::move(items), environment_of(p)};
}

/// A new list of `n` items, item k made by `make(k)` (a new reference or
/// nullptr); nullptr with the kept exception set when told to stop for an
/// interrupt.
template <class Make>
PyObject* build_list(std::size_t n, Make&& make) {
    // The slots of a fresh list are null. An early return lets the Ref drop a partly filled list,
    // which CPython allows, and the items stored so far are released with it.
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) return nullptr;
    orvane::InterruptCheck check(orvane::work::kTerm);
    for (std::size_t k = 0; k < n; ++k) {
        // The comma sets the Python error first and then returns nullptr; the same Ref cleanup
        // applies.
        if (check.before_item(k)) return bind::fail_interrupted(), nullptr;
        PyObject* item = make(k);
        // make(k) has already set the error, so it is passed on untouched.
        if (item == nullptr) return nullptr;
        // Takes over the reference from make(k), so the item must not be released here. The macro
        // does not release an old entry either, which is fine because each slot is filled once.
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), item);
    }
    // Gives the list's reference to the caller; without release() the Ref would drop it on return.
    return list.release();
}

/// A new (variable, bias) pair.
PyObject* variable_and_bias(const orvane::EnvHandle& env, VarId id, double bias) {
    // Each new object goes into a Ref at once, so that a failure in a later step releases the
    // earlier ones.
    Ref var = Ref::steal(new_variable_at(env, id));
    if (!var) return nullptr;
    Ref value = Ref::steal(PyFloat_FromDouble(bias));
    if (!value) return nullptr;
    return PyTuple_Pack(2, var.get(), value.get());
}

}  // namespace

namespace expression_members {

constexpr char variables_doc[] =
    "variables($self)\n--\n\n"
    "Get all variables that are part of this expression.\n\n"
    "A variable is part of the expression once a term on it was added, also\n"
    "when its coefficients have since become zero.\n\n"
    "Returns\n"
    "-------\n"
    "list[Variable]\n"
    "    The variables in the order of their ids.";
PyObject* variables(PyObject* self, PyObject*) {
    return bind::guarded([&] {
        // The ids live in this lambda for as long as build_list runs, so `make` can refer to them
        // without copying.
        auto [ids, env] = collect_with_env(self, orvane::collect_active_var_ids);
        return build_list(ids.size(), [&](std::size_t k) { return new_variable_at(env, ids[k]); });
    });
}

constexpr char items_doc[] =
    "items($self)\n--\n\n"
    "Iterate over the single components of an expression. An *component* refers to\n"
    "a single constant, linear, quadratic, or higher-order term of an expression.\n\n"
    "Returns\n"
    "-------\n"
    "ExpressionIterator\n"
    "    An iterator yielding ``(vars, bias)`` for each component: the constant\n"
    "    first, then linear, quadratic and higher-order terms. Zero terms are\n"
    "    skipped. The iterator works on a snapshot of the expression.";
PyObject* items(PyObject* self, PyObject*) {
    return bind::guarded([&] {
        auto [components, env] = collect_with_env(self, orvane::expr::components);
        // Unlike the list-building members, this makes no Variable objects up front: the snapshot
        // and the handle move into the iterator, which creates them step by step. A caller that
        // stops early does not pay for the rest.
        return new_expression_iterator(std::move(components), std::move(env));
    });
}

constexpr char linear_items_doc[] =
    "linear_items($self)\n--\n\n"
    "Get all linear components.\n\n"
    "Returns\n"
    "-------\n"
    "list[tuple[Variable, float]]\n"
    "    Each variable with a non-zero linear coefficient and that coefficient,\n"
    "    in the order of the variable ids.";
PyObject* linear_items(PyObject* self, PyObject*) {
    return bind::guarded([&] {
        auto [pairs, env] = collect_with_env(self, orvane::collect_linear_pairs);
        // Each pair holds the variable index first and the coefficient second. The index becomes a
        // Variable of `env`, the environment read after the copy was made.
        return build_list(pairs.size(), [&](std::size_t k) {
            return variable_and_bias(env, pairs[k].first, pairs[k].second);
        });
    });
}

constexpr char quadratic_items_doc[] =
    "quadratic_items($self)\n--\n\n"
    "Get all quadratic components.\n\n"
    "Returns\n"
    "-------\n"
    "list[tuple[Variable, Variable, float]]\n"
    "    Each pair of variables with a non-zero quadratic coefficient and that\n"
    "    coefficient; the variable with the smaller id comes first.";
PyObject* quadratic_items(PyObject* self, PyObject*) {
    return bind::guarded([&] {
        auto [entries, env] = collect_with_env(self, orvane::collect_quadratic_items);
        return build_list(entries.size(), [&](std::size_t k) -> PyObject* {
            // The tuple keeps the order of the entry, so the documented rule that the smaller id
            // comes first rests on collect_quadratic_items putting it in `row`. For ids 0 and 1
            // with coefficient 2, row 0 and neighbour 1 give (variable 0, variable 1, 2.0).
            const orvane::QuadraticItem& q = entries[k];
            Ref a = Ref::steal(new_variable_at(env, q.row));
            if (!a) return nullptr;
            Ref b = Ref::steal(new_variable_at(env, q.neighbour));
            if (!b) return nullptr;
            Ref bias = Ref::steal(PyFloat_FromDouble(q.coef));
            if (!bias) return nullptr;
            return PyTuple_Pack(3, a.get(), b.get(), bias.get());
        });
    });
}

constexpr char higher_order_items_doc[] =
    "higher_order_items($self)\n--\n\n"
    "Get all higher-order components.\n\n"
    "Returns\n"
    "-------\n"
    "list[tuple[list[Variable], float]]\n"
    "    The variables of each term of three or more factors, in the order of\n"
    "    their ids, with its non-zero coefficient.";
PyObject* higher_order_items(PyObject* self, PyObject*) {
    return bind::guarded([&] {
        auto [terms, env] = collect_with_env(self, orvane::collect_higher_order_items);
        return build_list(terms.size(), [&](std::size_t k) -> PyObject* {
            const orvane::Component term = terms[k];
            // A list inside the list, built by the same helper with an interrupt check of its own,
            // so a very long term can be stopped as well. A term over ids 0, 1 and 4 with
            // coefficient 2 gives ([v0, v1, v4], 2.0).
            Ref vars = Ref::steal(build_list(term.indices.size(), [&](std::size_t i) {
                return new_variable_at(env, term.indices[i]);
            }));
            // A failed or interrupted inner list comes back as nullptr with the error set;
            // returning nullptr makes the outer build_list stop and keep that error.
            if (!vars) return nullptr;
            Ref bias = Ref::steal(PyFloat_FromDouble(term.coef));
            if (!bias) return nullptr;
            // The tuple holds its own references, and the Refs give theirs up when the lambda
            // ends.
            return PyTuple_Pack(2, vars.get(), bias.get());
        });
    });
}

}  // namespace expression_members
}  // namespace py
